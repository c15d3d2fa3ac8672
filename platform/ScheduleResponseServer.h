// Server side of the response service ("ScheduleResponseService", wire format in
// ScheduleResponseClient.h): listens on a Unix socket, reads frames from any number of
// clients at once (several runs report in parallel), hands each decoded call to the
// handler and answers it with one status byte.
//
// Threads: Start creates one serving thread; the handler runs on it, one call at a time.
// Stop (or the destructor) ends the thread and removes the socket. The socket is private
// to the user (0600). Frames that do not decode are counted and answered with status 1;
// a client that sends a frame longer than 1 MiB is disconnected.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ScheduleResponseClient.h"
#include "platform/WakeEvent.h"

namespace platform {

class TScheduleResponseServer {
 public:
  using THandler = std::function<void(TScheduleResponseOp, const std::vector<TRpcValue>&)>;

  TScheduleResponseServer() = default;
  ~TScheduleResponseServer() { Stop(); }
  TScheduleResponseServer(const TScheduleResponseServer&) = delete;
  TScheduleResponseServer& operator=(const TScheduleResponseServer&) = delete;

  // `socketPath` empty = ScheduleResponseSocketPath(). A stale socket file is replaced;
  // one that another process still serves is left alone (false, `error` says so).
  bool Start(std::string socketPath, THandler handler, std::string* error = nullptr);
  void Stop();
  bool Running() const { return FThread.joinable(); }
  const std::string& SocketPath() const { return FSocketPath; }
  int BadFrames() const { return FBadFrames; }

 private:
  void Serve();

  std::string FSocketPath;
  THandler FHandler;
  int FListener = -1;
  TWakeEvent FWake;
  std::atomic<bool> FStopping{false};
  std::atomic<int> FBadFrames{0};
  std::thread FThread;
};

}  // namespace platform
