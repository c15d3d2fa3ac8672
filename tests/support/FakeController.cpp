/*
 * Runs two server threads and a stop mechanism that a test drives. One thread accepts Unix-socket
 * connections one at a time and reads frames made of a 4-byte little-endian length and a body.
 * Each decoded body is handed to FOnCall, then recorded under FLock, and waiters on FArrived are
 * woken; unless FHang is set, a one-byte reply follows. The other thread receives endpoint
 * messages, replies 1 and records them. The destructor sets FStopping and writes a byte to the
 * wake pipe, which ends both poll loops, then joins both threads. RequestStop only creates a file
 * and needs no thread.
 */
#include "tests/support/FakeController.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

using namespace platform;

TFakeController::TFakeController(std::string socketPath, bool hang)
    : FSocketPath(std::move(socketPath)), FHang(hang) {
  // Removes a socket file left by an earlier run; otherwise bind fails because the address is in
  // use.
  unlink(FSocketPath.c_str());
  FListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path plus its terminating NUL must fit in sun_path.
  if (FListener < 0 || FSocketPath.size() >= sizeof addr.sun_path)
    throw std::runtime_error("fake controller: bad socket");
  std::memcpy(addr.sun_path, FSocketPath.c_str(), FSocketPath.size() + 1);
  if (bind(FListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(FListener, 8) != 0)
    throw std::runtime_error("fake controller: cannot listen on " + FSocketPath);
  // The read end of this pipe becomes readable at destruction, which ends each blocking poll.
  if (pipe2(FWakePipe, O_CLOEXEC) != 0) throw std::runtime_error("fake controller: pipe");
  FThread = std::thread([this] { Serve(); });
  FEndpointThread = std::thread([this] { ServeEndpoint(); });
}

TFakeController::~TFakeController() {
  const char stop = 1;
  FStopping = true;
  (void)!write(FWakePipe[1], &stop, 1);
  FThread.join();
  // The endpoint thread notices FStopping within its 50 ms receive time-out.
  FEndpointThread.join();
  close(FListener);
  close(FWakePipe[0]);
  close(FWakePipe[1]);
  unlink(FSocketPath.c_str());
}

std::vector<TRecordedCall> TFakeController::Calls() const {
  std::lock_guard<std::mutex> g(FLock);
  return FCalls;
}

bool TFakeController::WaitForCalls(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> g(FLock);
  // Returns the predicate's value, so it is true when the count was reached, even if that happened
  // right at the time-out.
  return FArrived.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return FCalls.size() >= count; });
}

std::vector<TEndpointMessage> TFakeController::Messages() const {
  std::lock_guard<std::mutex> g(FLock);
  return FMessages;
}

bool TFakeController::RequestStop(const std::string& configFolder, const std::string& taskId) {
  const std::string path = configFolder + taskId + "_STOP";
  // Creates an empty file; an existing stop file is simply opened again, which still counts as
  // success.
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void TFakeController::ServeEndpoint() {
  while (!FStopping) {
    TEndpointMessage msg;
    if (!FEndpoint.Receive(msg, 50)) continue;
    // The reply is sent before the message is recorded, so the sender is not held while the lock
    // is taken.
    FEndpoint.Reply(msg, 1);
    std::lock_guard<std::mutex> g(FLock);
    FMessages.push_back(std::move(msg));
  }
}

void TFakeController::Serve() {
  // One connection at a time is all a task process opens; serve them in turn.
  for (;;) {
    pollfd fds[2] = {{FListener, POLLIN, 0}, {FWakePipe[0], POLLIN, 0}};
    // A failed poll, for example one interrupted by a signal, is simply tried again.
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    const int fd = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    // Each connection is served to its end before the next accept.
    if (fd >= 0) ServeConnection(fd);
  }
}

void TFakeController::ServeConnection(int fd) {
  std::string buffer;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {FWakePipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) break;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    // 0 means the client closed its end; an error also ends the connection.
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    while (buffer.size() >= 4) {
      uint32_t len = 0;
      // The length is little-endian: bytes 05 00 00 00 give 5, and the frame then spans 9 bytes in
      // total.
      for (int i = 0; i < 4; ++i) len |= static_cast<uint32_t>(static_cast<unsigned char>(buffer[i])) << (8 * i);
      // Waits for more reads until the whole body has arrived.
      if (buffer.size() < 4 + static_cast<size_t>(len)) break;
      TRecordedCall call;
      if (DecodeScheduleResponseBody(std::string_view(buffer).substr(4, len), call.Op, call.Args)) {
        // Called without FLock held, so the callback may call Calls or Messages itself.
        if (FOnCall) FOnCall(call);
        std::lock_guard<std::mutex> g(FLock);
        FCalls.push_back(std::move(call));
        FArrived.notify_all();
      } else {
        // A frame that does not decode is still removed from the buffer below, so later frames
        // stay aligned.
        ++FBadFrames;
      }
      buffer.erase(0, 4 + static_cast<size_t>(len));
      // In hang mode no reply is sent, which leaves the client waiting until its own time-out.
      if (!FHang) {
        // A client that gave up has closed its end: that must not kill the test process.
        const char ok = 0;
        (void)!send(fd, &ok, 1, MSG_NOSIGNAL);
      }
    }
  }
  // Reading the wake byte is left to Serve, which then returns.
  close(fd);
}
