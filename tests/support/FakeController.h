// A stand-in for the controlling program, for tests: it hosts the response service on a
// Unix socket and records every call with its arguments, in arrival order; it owns a
// message endpoint (its "apphandle") and records every message posted or sent to it; and
// it can ask a running task to stop through the stop file. It can be told to hang (accept
// and read, never answer) to test time-outs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/MessageEndpoint.h"
#include "platform/ScheduleResponseClient.h"

struct TRecordedCall {
  platform::TScheduleResponseOp Op{};
  std::vector<platform::TRpcValue> Args;
  std::string Name() const { return platform::ScheduleResponseOpName(Op); }
};

class TFakeController {
 public:
  // Listens on `socketPath` (removed first when it exists).
  explicit TFakeController(std::string socketPath, bool hang = false);
  ~TFakeController();
  TFakeController(const TFakeController&) = delete;
  TFakeController& operator=(const TFakeController&) = delete;

  const std::string& SocketPath() const { return FSocketPath; }
  std::vector<TRecordedCall> Calls() const;
  // Waits until at least `count` calls arrived or `timeoutMs` passed; true when they did.
  bool WaitForCalls(size_t count, int timeoutMs) const;
  // Called on the controller's thread with each call before it is recorded and
  // answered: the caller is held in its call meanwhile, which lets a test act at an exact
  // point of a run. Set before the first call arrives.
  void SetOnCall(std::function<void(const TRecordedCall&)> onCall) { FOnCall = std::move(onCall); }
  // Frames that did not decode.
  int BadFrames() const { return FBadFrames; }

  // The controller's window: the handle to pass as "apphandle", and what reached it.
  platform::TEndpointHandle AppHandle() const { return FEndpoint.Handle(); }
  std::vector<platform::TEndpointMessage> Messages() const;

  // Asks a running task to stop the way the controller does: creates the file
  // configFolder + id + "_STOP" (configFolder ends with "/").
  static bool RequestStop(const std::string& configFolder, const std::string& taskId);

 private:
  void Serve();
  void ServeConnection(int fd);
  void ServeEndpoint();

  std::string FSocketPath;
  bool FHang;
  int FListener = -1;
  int FWakePipe[2] = {-1, -1};
  std::atomic<int> FBadFrames{0};
  mutable std::mutex FLock;
  mutable std::condition_variable FArrived;
  std::vector<TRecordedCall> FCalls;
  std::function<void(const TRecordedCall&)> FOnCall;
  std::vector<platform::TEndpointMessage> FMessages;
  platform::TMessageEndpoint FEndpoint;
  std::atomic<bool> FStopping{false};
  std::thread FThread;
  std::thread FEndpointThread;
};
