/*
 * Carries endpoint messages over Unix datagram sockets, each message being one datagram made of a
 * fixed 56-byte little-endian header and an optional payload. Posts leave from a throwaway unbound
 * socket. A send binds a temporary reply socket named from the pid and a global sequence number,
 * sends, waits for a reply frame carrying the same Seq, then removes that socket. A
 * TMessageEndpoint binds the path of a random nonzero handle; Receive decodes frames and keeps the
 * sender's address for sent ones, and Reply answers to that address, echoing Seq.
 */
#include "platform/MessageEndpoint.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "platform/Process.h"

namespace platform {

namespace {

// Decode rejects any datagram whose first four bytes do not hold this value.
constexpr uint32_t kMagic = 0x4D574D51;  // "QMWM"
// Header layout: magic at 0 (4 bytes), kind at 4, flags at 5, Msg at 8 (4 bytes), then WParam,
// LParam, Seq, DataId and Result at 16, 24, 32, 40 and 48 (8 bytes each). Bytes 6–7 and 12–15 stay
// zero.
constexpr size_t kHeader = 56;
enum : uint8_t { mkPost = 1, mkSend = 2, mkReply = 3 };
enum : uint8_t { mfCopyData = 1 };

// Writes little-endian whatever the host order is; for example, v = 0x0102 with 2 bytes stores
// 0x02 then 0x01. `out` must already be long enough.
void Put(std::string& out, size_t at, uint64_t v, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// The cast through unsigned char prevents bytes of 0x80 and above from sign-extending into the
// higher bits.
uint64_t Get(const char* p, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

struct TFrame {
  uint8_t Kind = mkPost;
  uint8_t Flags = 0;
  uint32_t Msg = 0;
  int64_t WParam = 0, LParam = 0;
  uint64_t Seq = 0, DataId = 0;
  int64_t Result = 0;
  // A view into the caller's buffer or string; it is valid only while that storage lives.
  std::string_view Payload;
};

std::string Encode(const TFrame& f) {
  std::string out(kHeader, '\0');
  Put(out, 0, kMagic, 4);
  Put(out, 4, f.Kind, 1);
  Put(out, 5, f.Flags, 1);
  Put(out, 8, f.Msg, 4);
  Put(out, 16, static_cast<uint64_t>(f.WParam), 8);
  Put(out, 24, static_cast<uint64_t>(f.LParam), 8);
  Put(out, 32, f.Seq, 8);
  Put(out, 40, f.DataId, 8);
  Put(out, 48, static_cast<uint64_t>(f.Result), 8);
  out.append(f.Payload.data(), f.Payload.size());
  return out;
}

// Fails on a datagram shorter than the header, on a wrong magic, or on a kind outside post..reply.
// The payload is the rest of the datagram. The fields are filled even when the final kind check
// fails.
bool Decode(const char* p, size_t n, TFrame& f) {
  if (n < kHeader || Get(p, 4) != kMagic) return false;
  f.Kind = static_cast<uint8_t>(Get(p + 4, 1));
  f.Flags = static_cast<uint8_t>(Get(p + 5, 1));
  f.Msg = static_cast<uint32_t>(Get(p + 8, 4));
  f.WParam = static_cast<int64_t>(Get(p + 16, 8));
  f.LParam = static_cast<int64_t>(Get(p + 24, 8));
  f.Seq = Get(p + 32, 8);
  f.DataId = Get(p + 40, 8);
  f.Result = static_cast<int64_t>(Get(p + 48, 8));
  f.Payload = std::string_view(p + kHeader, n - kHeader);
  return f.Kind >= mkPost && f.Kind <= mkReply;
}

// The path must fit in sun_path together with its terminating NUL, and the length passed to the
// kernel counts that NUL.
bool MakeAddress(const std::string& path, sockaddr_un& addr, socklen_t& len) {
  if (path.empty() || path.size() >= sizeof(addr.sun_path)) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

int NewSocket() { return socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

// Binds `fd` to `path` with mode 0600.
bool BindPrivate(int fd, const std::string& path) {
  sockaddr_un addr;
  socklen_t len;
  if (!MakeAddress(path, addr, len)) return false;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) return false;
  // bind creates the file under the process umask; chmod narrows it. If chmod fails, the file is
  // removed so no endpoint remains with a wider mode.
  if (chmod(path.c_str(), 0600) != 0) {
    unlink(path.c_str());
    return false;
  }
  return true;
}

bool SendTo(int fd, const std::string& path, const std::string& data) {
  sockaddr_un addr;
  socklen_t len;
  if (!MakeAddress(path, addr, len)) return false;
  for (;;) {
    // MSG_DONTWAIT makes a full receive queue fail at once instead of blocking, and MSG_NOSIGNAL
    // suppresses SIGPIPE. A short count counts as failure; EINTR retries.
    const ssize_t n = sendto(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                             reinterpret_cast<sockaddr*>(&addr), len);
    if (n == static_cast<ssize_t>(data.size())) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// Waits for readability; timeoutMs < 0 waits without limit.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    // After EINTR, poll restarts with the full timeout, so interrupted waits can last longer than
    // timeoutMs in total.
    const int r = poll(&p, 1, timeoutMs);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Shared by every thread in the process. Each send takes a distinct number, which names its reply
// socket and matches the reply.
std::atomic<uint64_t> gSeq{1};

// Each thread seeds its generator once, mixing in the pid so processes started together differ.
// Zero is never returned because handle 0 means "no endpoint".
uint32_t RandomHandle() {
  thread_local std::mt19937 rng(std::random_device{}() ^ static_cast<uint32_t>(getpid()));
  uint32_t h;
  do h = rng();
  while (h == 0);
  return h;
}

// The kind is forced to mkSend. The reply socket is named from pid and Seq; for example, pid 4242
// and Seq 7 give "rpl-4242-7" in the runtime folder. The receiver learns that path from the
// datagram's source address.
bool SendFrame(TEndpointHandle handle, TFrame frame, int timeoutMs, int64_t* result) {
  if (frame.Payload.size() > MaxPayload) return false;
  const std::string target = EndpointPath(handle);
  const std::string folder = RuntimeFolder();
  if (target.empty() || folder.empty()) return false;
  const int fd = NewSocket();
  if (fd < 0) return false;
  frame.Kind = mkSend;
  frame.Seq = gSeq.fetch_add(1);
  const std::string replyPath =
      folder + "rpl-" + std::to_string(getpid()) + "-" + std::to_string(frame.Seq);
  bool ok = false;
  if (BindPrivate(fd, replyPath)) {
    if (SendTo(fd, target, Encode(frame))) {
      // `left` is recomputed on every round, so stray datagrams do not extend the wait beyond the
      // deadline.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      // Reply frames carry only the header, so a small buffer suffices.
      std::vector<char> buf(kHeader + 64);
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left < 0 || !WaitReadable(fd, static_cast<int>(left))) break;
        const ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
        TFrame reply;
        // Anything that is not the reply to this Seq is discarded and the wait continues.
        if (n > 0 && Decode(buf.data(), static_cast<size_t>(n), reply) && reply.Kind == mkReply &&
            reply.Seq == frame.Seq) {
          if (result) *result = reply.Result;
          ok = true;
          break;
        }
      }
    }
    // Once the socket file is gone, a late reply has no destination, and SendTo fails at the
    // replier.
    unlink(replyPath.c_str());
  }
  close(fd);
  return ok;
}

}  // namespace

// For example, handle 42 gives the runtime folder followed by "wnd-42".
std::string EndpointPath(TEndpointHandle handle) {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return std::string();
  return folder + "wnd-" + std::to_string(handle);
}

// connect on a datagram socket succeeds only while some socket is bound at the path. A file left
// behind by a process that exited is refused.
bool EndpointExists(TEndpointHandle handle) {
  sockaddr_un addr;
  socklen_t len;
  if (!MakeAddress(EndpointPath(handle), addr, len)) return false;
  const int fd = NewSocket();
  if (fd < 0) return false;
  const bool alive = connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  close(fd);
  return alive;
}

TMessageEndpoint::TMessageEndpoint() {
  const int fd = NewSocket();
  if (fd < 0) return;
  // Up to 64 random handles are tried. If all of them fail, the socket is closed and the endpoint
  // keeps FHandle 0 and FFd -1.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const TEndpointHandle h = RandomHandle();
    const std::string path = EndpointPath(h);
    if (path.empty()) break;
    if (BindPrivate(fd, path)) {
      FHandle = h;
      FFd = fd;
      FPath = path;
      return;
    }
    // A file left by an endpoint that died is taken over; a live one is not.
    if (errno == EADDRINUSE && !EndpointExists(h)) {
      unlink(path.c_str());
      if (BindPrivate(fd, path)) {
        FHandle = h;
        FFd = fd;
        FPath = path;
        return;
      }
    }
  }
  close(fd);
}

// FFd is set only after a successful bind, so only a file this endpoint created is removed.
TMessageEndpoint::~TMessageEndpoint() {
  if (FFd >= 0) {
    close(FFd);
    unlink(FPath.c_str());
  }
}

bool TMessageEndpoint::Receive(TEndpointMessage& msg, int timeoutMs) {
  if (FFd < 0) return false;
  // The buffer is kept across calls and sized for the largest valid frame, so it is allocated
  // once.
  std::vector<char>& buf = FBuffer;
  buf.resize(kHeader + MaxPayload);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // A zero or negative timeoutMs goes to poll unchanged (one check, or no limit). A positive one
    // is recomputed from the deadline, so skipped datagrams do not prolong the total wait.
    int wait = timeoutMs;
    if (timeoutMs > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    if (!WaitReadable(FFd, wait)) return false;
    sockaddr_un from{};
    socklen_t fromLen = sizeof from;
    // With MSG_TRUNC, recvfrom returns the datagram's real length, which is how an oversized
    // datagram is detected. EAGAIN after readiness just waits again.
    const ssize_t n = recvfrom(FFd, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    TFrame f;
    // A datagram larger than the buffer was cut: not a message of ours.
    if (static_cast<size_t>(n) > buf.size() || !Decode(buf.data(), static_cast<size_t>(n), f) ||
        f.Kind == mkReply)
      continue;
    // Resetting first keeps fields such as ReplyPath from leaking over from a previous message.
    msg = TEndpointMessage();
    msg.Msg = f.Msg;
    msg.WParam = f.WParam;
    msg.LParam = f.LParam;
    msg.Sent = f.Kind == mkSend;
    msg.CopyData = (f.Flags & mfCopyData) != 0;
    msg.DataId = f.DataId;
    msg.Payload.assign(f.Payload.data(), f.Payload.size());
    msg.Seq = f.Seq;
    // Only sent messages need an address. A sender that is unbound or has an abstract address
    // (leading NUL) leaves ReplyPath empty, and Reply then returns false.
    if (msg.Sent && fromLen > offsetof(sockaddr_un, sun_path) && from.sun_path[0] != '\0')
      msg.ReplyPath.assign(from.sun_path, strnlen(from.sun_path, sizeof from.sun_path));
    return true;
  }
}

// The reply leaves from this endpoint's own socket. Echoing Msg and Seq lets SendFrame match it to
// its call.
bool TMessageEndpoint::Reply(const TEndpointMessage& msg, int64_t result) {
  if (!msg.Sent) return true;
  if (msg.ReplyPath.empty() || FFd < 0) return false;
  TFrame f;
  f.Kind = mkReply;
  f.Msg = msg.Msg;
  f.Seq = msg.Seq;
  f.Result = result;
  return SendTo(FFd, msg.ReplyPath, Encode(f));
}

// The socket is never bound, so the receiver records no reply path.
bool PostMessage(TEndpointHandle handle, uint32_t msg, int64_t wParam, int64_t lParam) {
  const std::string target = EndpointPath(handle);
  if (target.empty()) return false;
  const int fd = NewSocket();
  if (fd < 0) return false;
  TFrame f;
  f.Kind = mkPost;
  f.Msg = msg;
  f.WParam = wParam;
  f.LParam = lParam;
  const bool ok = SendTo(fd, target, Encode(f));
  close(fd);
  return ok;
}

bool SendMessageTimeout(TEndpointHandle handle, uint32_t msg, int64_t wParam, int64_t lParam,
                        int timeoutMs, int64_t* result) {
  TFrame f;
  f.Msg = msg;
  f.WParam = wParam;
  f.LParam = lParam;
  return SendFrame(handle, f, timeoutMs, result);
}

// WParam carries the sender's handle so the receiver can message it back. The flag is what makes
// Receive set CopyData.
bool SendCopyData(TEndpointHandle handle, TEndpointHandle sender, uint64_t dataId,
                  std::string_view payload, int timeoutMs, int64_t* result) {
  TFrame f;
  f.Msg = WM_COPYDATA;
  f.Flags = mfCopyData;
  f.WParam = sender;
  f.DataId = dataId;
  f.Payload = payload;
  return SendFrame(handle, f, timeoutMs, result);
}

}  // namespace platform
