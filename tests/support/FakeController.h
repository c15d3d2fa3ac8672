// A stand-in for the controlling program, for tests: it hosts the response service on a
// Unix socket and records every call with its arguments, in arrival order. It can be
// told to hang (accept and read, never answer) to test time-outs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  // Frames that did not decode.
  int BadFrames() const { return FBadFrames; }

 private:
  void Serve();
  void ServeConnection(int fd);

  std::string FSocketPath;
  bool FHang;
  int FListener = -1;
  int FWakePipe[2] = {-1, -1};
  std::atomic<int> FBadFrames{0};
  mutable std::mutex FLock;
  mutable std::condition_variable FArrived;
  std::vector<TRecordedCall> FCalls;
  std::thread FThread;
};
