/*
 * Runs the listening side of the response service. Start refuses a path that another process still
 * answers on, replaces a stale socket file, binds under a tight umask and starts one thread
 * running Serve. Serve polls a wake event, the listener and every client, keeps a byte buffer per
 * client, cuts it into length-prefixed frames, hands each decoded call to the handler and answers
 * it with one status byte. Stop sets FStopping and signals the wake event so the blocked poll
 * returns, joins the thread, then closes and unlinks the socket.
 */
#include "platform/ScheduleResponseServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/SystemError.h"

namespace platform {

namespace {

// Largest accepted frame body, 1 MiB; a longer length prefix disconnects the client.
constexpr uint32_t kMaxFrame = 1u << 20;

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when a process accepts connections on `path` now.
bool SomeoneListens(const sockaddr_un& addr) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Only a live listener accepts; a leftover socket file with no process behind it refuses the
  // connection, so it counts as free.
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

struct TClient {
  int Fd = -1;
  std::string Buffer;
};

}  // namespace

bool TScheduleResponseServer::Start(std::string socketPath, THandler handler, std::string* error) {
  Stop();
  FSocketPath = socketPath.empty() ? ScheduleResponseSocketPath() : std::move(socketPath);
  FHandler = std::move(handler);
  sockaddr_un addr;
  if (!FillAddress(FSocketPath, addr)) {
    if (error) *error = "no usable socket path for the response service (\"" + FSocketPath + "\")";
    return false;
  }
  if (SomeoneListens(addr)) {
    if (error) *error = "another process already serves " + FSocketPath;
    return false;
  }
  // A leftover file at the path would make bind fail, so it is removed first; the check above
  // guarantees nobody serves it.
  unlink(FSocketPath.c_str());
  FListener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // The socket file is created by bind, so the umask must already be 0077 then; errno is saved
  // before any later call can change it.
  const mode_t old = umask(0077);
  const bool bound = FListener >= 0 &&
                     bind(FListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     listen(FListener, 64) == 0;
  const int err = errno;
  umask(old);
  if (!bound) {
    if (error) *error = "cannot listen on " + FSocketPath + ": " + SystemErrorText(err);
    if (FListener >= 0) close(FListener);
    FListener = -1;
    return false;
  }
  chmod(FSocketPath.c_str(), 0600);
  FStopping = false;
  FWake.Clear();
  // FStopping and the wake event are reset before the thread starts, so a signal left over from an
  // earlier Stop cannot end the new loop at once.
  FThread = std::thread([this] { Serve(); });
  return true;
}

void TScheduleResponseServer::Stop() {
  if (FThread.joinable()) {
    FStopping = true;
    FWake.Signal();
    FThread.join();
  }
  if (FListener >= 0) {
    close(FListener);
    FListener = -1;
    unlink(FSocketPath.c_str());
  }
}

void TScheduleResponseServer::Serve() {
  std::vector<TClient> clients;
  while (!FStopping) {
    std::vector<pollfd> fds;
    // Slot 0 is the wake event, slot 1 the listener, and slot i+2 is clients[i]; the read loop
    // below relies on this order.
    fds.push_back({FWake.Fd(), POLLIN, 0});
    fds.push_back({FListener, POLLIN, 0});
    for (const auto& c : clients) fds.push_back({c.Fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) <= 0) continue;
    // A wake only leads back to the FStopping check; other ready descriptors are seen on the next
    // poll.
    if (fds[0].revents) {
      FWake.Clear();
      continue;
    }
    if (fds[1].revents & POLLIN) {
      // The listener is non-blocking, so this drains every pending connection and stops when
      // accept4 fails with nothing left.
      for (;;) {
        const int fd = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        clients.push_back({fd, {}});
      }
    }
    // Clients accepted in this round have no poll slot yet, and the bound skips them until the
    // next round.
    for (size_t i = 0; i < clients.size() && i + 2 < fds.size(); ++i) {
      if (!fds[i + 2].revents) continue;
      TClient& c = clients[i];
      char chunk[8192];
      // One read per ready client per round; 0 (peer closed) or an error drops the client.
      const ssize_t n = read(c.Fd, chunk, sizeof chunk);
      bool drop = n <= 0;
      if (n > 0) c.Buffer.append(chunk, static_cast<size_t>(n));
      // Example: buffered bytes 05 00 00 00 followed by five body bytes give len 5; the frame is
      // handled only once 9 bytes are present, else the loop waits for more.
      while (!drop && c.Buffer.size() >= 4) {
        uint32_t len = 0;
        for (int b = 0; b < 4; ++b)
          len |= static_cast<uint32_t>(static_cast<unsigned char>(c.Buffer[b])) << (8 * b);
        if (len > kMaxFrame) {
          ++FBadFrames;
          drop = true;
          break;
        }
        if (c.Buffer.size() < 4 + static_cast<size_t>(len)) break;
        TScheduleResponseOp op{};
        std::vector<TRpcValue> args;
        char status = 0;
        // A body that fails to decode is counted and answered with status 1, but the client stays
        // connected.
        if (DecodeScheduleResponseBody(std::string_view(c.Buffer).substr(4, len), op, args)) {
          if (FHandler) FHandler(op, args);
        } else {
          ++FBadFrames;
          status = 1;
        }
        // The consumed frame is removed before the reply; the send is non-blocking and its result
        // ignored, so a client that does not read cannot stall the thread.
        c.Buffer.erase(0, 4 + static_cast<size_t>(len));
        (void)!send(c.Fd, &status, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      if (drop) {
        close(c.Fd);
        c.Fd = -1;
      }
    }
    // Closed clients are removed only after the loop, because erasing inside it would break the
    // index link to fds.
    std::erase_if(clients, [](const TClient& c) { return c.Fd < 0; });
  }
  // Only client sockets are closed here; Stop closes the listener.
  for (auto& c : clients) close(c.Fd);
}

}  // namespace platform
