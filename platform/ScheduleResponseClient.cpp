/*
 * Sends schedule notifications to a local service as length-prefixed little-endian frames over a
 * Unix stream socket, each answered by one byte. Each typed method builds TRpcValue arguments in
 * its operation's signature order and hands them to Call. Call holds a mutex, connects on first
 * use, sends and waits for the reply under one deadline, and drops the connection whenever a call
 * does not finish, so the next call reconnects. While two or more timeouts in a row are counted,
 * Call returns false without sending. The same encoding and decoding functions build and check
 * frames.
 */
#include "platform/ScheduleResponseClient.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/Process.h"

namespace platform {

namespace {

using T = TRpcType;

// Little-endian: 0x01020304 is written as the bytes 04 03 02 01.
void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The bound is checked first, so `pos` moves only on success.
bool GetU32(std::string_view in, size_t& pos, uint32_t& v) {
  if (pos + 4 > in.size()) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[pos + i])) << (8 * i);
  pos += 4;
  return true;
}

// A steady clock, so deadlines are unaffected by changes to the wall clock.
int64_t MillisNow() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits for `events` on fd until the deadline; true when ready.
bool WaitFor(int fd, short events, int64_t deadline) {
  for (;;) {
    const int64_t left = deadline - MillisNow();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, static_cast<int>(left));
    // Hang-up and error count as ready, so the following send or recv reports the failure instead
    // of waiting out the deadline.
    if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

// Operation codes 1 to 8 index this table as code minus 1, in the order shown; any other code gets
// the empty signature.
const std::vector<TRpcType>& ScheduleResponseSignature(TScheduleResponseOp op) {
  static const std::vector<TRpcType> kSignatures[] = {
      {T::Integer},                                                          // RealtimeDetected
      {T::Integer, T::DateTime, T::String, T::String, T::String, T::String},  // RealtimeStarts
      {T::Integer, T::Integer, T::DateTime, T::String, T::String, T::String, T::String,
       T::Integer, T::String},                                               // RealtimeCompletes
      {T::String, T::Integer, T::Integer},                                   // TaskStateChanged
      {T::String, T::Boolean, T::DateTime, T::String},                       // UpdateScheduleInfo
      {T::String, T::String},                                                // MonitorFolderFailed
      {T::String, T::String, T::Integer},                                    // RefreshProgressStr
      {T::String},                                                           // WriteString
  };
  static const std::vector<TRpcType> kNone;
  const auto index = static_cast<size_t>(op) - 1;
  // The index is unsigned, so an operation code of 0 wraps to a huge value and also falls to
  // kNone.
  return index < 8 ? kSignatures[index] : kNone;
}

const char* ScheduleResponseOpName(TScheduleResponseOp op) {
  static const char* kNames[] = {"RealtimeDetected",   "RealtimeStarts",      "RealtimeCompletes",
                                 "TaskStateChanged",   "UpdateScheduleInfo",  "MonitorFolderFailed",
                                 "RefreshProgressStr", "WriteString"};
  const auto index = static_cast<size_t>(op) - 1;
  return index < 8 ? kNames[index] : "";
}

// Frame layout: 4-byte body length, then the 2-byte operation code, then the arguments.
// WriteString("hi") gives the body 08 00 | 02 00 00 00 | 'h' 'i' (8 bytes), so the frame is 08 00
// 00 00 followed by that body, 12 bytes in all.
std::string EncodeScheduleResponseFrame(TScheduleResponseOp op, const std::vector<TRpcValue>& args) {
  std::string body;
  const auto code = static_cast<uint16_t>(op);
  body += static_cast<char>(code & 0xFF);
  body += static_cast<char>(code >> 8);
  for (const TRpcValue& v : args) {
    switch (v.Type) {
      // Two's complement in 32 bits: -1 is sent as FF FF FF FF.
      case T::Integer: PutU32(body, static_cast<uint32_t>(v.Int)); break;
      case T::Boolean: body += static_cast<char>(v.Bool ? 1 : 0); break;
      case T::DateTime: {
        uint64_t bits;
        // The double's raw bits are sent, low word first.
        std::memcpy(&bits, &v.Date, sizeof bits);
        PutU32(body, static_cast<uint32_t>(bits));
        PutU32(body, static_cast<uint32_t>(bits >> 32));
        break;
      }
      // Strings are sent as a 4-byte length and their bytes, with no terminator. Arguments are
      // written in the order and types given; nothing here compares them with the signature.
      case T::String:
        PutU32(body, static_cast<uint32_t>(v.Str.size()));
        body += v.Str;
        break;
    }
  }
  std::string frame;
  PutU32(frame, static_cast<uint32_t>(body.size()));
  return frame + body;
}

bool DecodeScheduleResponseBody(std::string_view body, TScheduleResponseOp& op,
                                std::vector<TRpcValue>& args) {
  // `body` starts after the 4-byte length prefix, with the operation code.
  if (body.size() < 2) return false;
  const uint16_t code = static_cast<uint16_t>(static_cast<unsigned char>(body[0]) |
                                              (static_cast<unsigned char>(body[1]) << 8));
  // Codes outside 1 to 8 have no signature and are refused.
  if (code < 1 || code > 8) return false;
  op = static_cast<TScheduleResponseOp>(code);
  args.clear();
  size_t pos = 2;
  for (TRpcType type : ScheduleResponseSignature(op)) {
    TRpcValue v;
    v.Type = type;
    uint32_t word = 0;
    switch (type) {
      case T::Integer:
        if (!GetU32(body, pos, word)) return false;
        v.Int = static_cast<int32_t>(word);
        break;
      case T::Boolean:
        if (pos >= body.size()) return false;
        v.Bool = body[pos++] != 0;
        break;
      case T::DateTime: {
        uint32_t lo = 0, hi = 0;
        if (!GetU32(body, pos, lo) || !GetU32(body, pos, hi)) return false;
        const uint64_t bits = (static_cast<uint64_t>(hi) << 32) | lo;
        std::memcpy(&v.Date, &bits, sizeof bits);
        break;
      }
      case T::String:
        // Comparing with body.size() - pos (pos never exceeds the size) cannot overflow, as pos +
        // word might.
        if (!GetU32(body, pos, word) || word > body.size() - pos) return false;
        v.Str.assign(body.substr(pos, word));
        pos += word;
        break;
    }
    args.push_back(std::move(v));
  }
  // Leftover bytes after the last argument make the body invalid.
  return pos == body.size();
}

std::string ScheduleResponseSocketPath() {
  // The environment variable takes precedence; without it an empty runtime folder gives an empty
  // path, and Connect then fails.
  if (const char* own = std::getenv("QUILLMERE_RESPONSE_SOCKET"); own && *own) return own;
  const std::string folder = RuntimeFolder();
  return folder.empty() ? std::string() : folder + "QMScheduleService_Response";
}

TScheduleResponseClient::TScheduleResponseClient(std::string socketPath, int timeoutMs)
    : FSocketPath(std::move(socketPath)), FTimeoutMs(timeoutMs) {}

TScheduleResponseClient::~TScheduleResponseClient() { Disconnect(); }

void TScheduleResponseClient::Disconnect() {
  if (FSocket >= 0) close(FSocket);
  FSocket = -1;
}

bool TScheduleResponseClient::Connect() {
  if (FSocket >= 0) return true;
  // The path is resolved on the first connect and kept for later reconnects.
  if (FSocketPath.empty()) FSocketPath = ScheduleResponseSocketPath();
  sockaddr_un addr{};
  // sun_path must also hold the terminating zero copied below.
  if (FSocketPath.empty() || FSocketPath.size() >= sizeof addr.sun_path) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, FSocketPath.c_str(), FSocketPath.size() + 1);
  // The socket is non-blocking; a connect still in progress is accepted, and the send loop's poll
  // waits for it to complete.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
      !(errno == EINPROGRESS || errno == EAGAIN)) {
    close(fd);
    return false;
  }
  FSocket = fd;
  return true;
}

bool TScheduleResponseClient::Call(TScheduleResponseOp op, const std::vector<TRpcValue>& args) {
  // One call at a time, since a frame and its reply byte must not interleave with another call's.
  std::lock_guard<std::mutex> guard(FLock);
  if (FTimeoutsInARow >= 2) return false;  // the peer is hung: drop at once
  if (!Connect()) return false;
  const std::string frame = EncodeScheduleResponseFrame(op, args);
  // One deadline covers both sending the frame and receiving the reply.
  const int64_t deadline = MillisNow() + FTimeoutMs;
  bool timedOut = false;
  size_t sent = 0;
  while (sent < frame.size()) {
    // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE.
    const ssize_t n = send(FSocket, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitFor(FSocket, POLLOUT, deadline)) {
        timedOut = true;
        break;
      }
    } else {
      // Zero bytes sent or any other error ends the attempt without counting as a timeout.
      break;
    }
  }
  bool answered = false;
  if (sent == frame.size()) {
    for (;;) {
      char status = 0;
      // Any single byte counts as the answer; its value is not looked at.
      const ssize_t n = recv(FSocket, &status, 1, 0);
      if (n == 1) {
        answered = true;
        break;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (WaitFor(FSocket, POLLIN, deadline)) continue;
        timedOut = true;
      }
      // The peer closing (0) or a receive error ends the wait without counting as a timeout.
      break;
    }
  }
  if (answered) {
    FTimeoutsInARow = 0;
    return true;
  }
  // Whatever happened, the stream is out of step now: start afresh at the next call.
  Disconnect();
  // Only timeouts are counted, and only an answered call resets the count; a failed connect or
  // closed peer leaves it as it is.
  if (timedOut) ++FTimeoutsInARow;
  return false;
}

namespace {
// Short builders for the four argument kinds used by the typed methods below.
TRpcValue I(int32_t v) { TRpcValue r; r.Type = T::Integer; r.Int = v; return r; }
TRpcValue B(bool v) { TRpcValue r; r.Type = T::Boolean; r.Bool = v; return r; }
TRpcValue D(double v) { TRpcValue r; r.Type = T::DateTime; r.Date = v; return r; }
TRpcValue S(std::string_view v) { TRpcValue r; r.Type = T::String; r.Str.assign(v); return r; }
}  // namespace

// Each typed method discards Call's result; a notification that cannot be delivered is dropped.
void TScheduleResponseClient::RealtimeDetected(int32_t ACount) {
  Call(TScheduleResponseOp::RealtimeDetected, {I(ACount)});
}

void TScheduleResponseClient::RealtimeStarts(int32_t AIndex, double ATimeStamp,
                                             std::string_view AEventDesc, std::string_view AActionDesc,
                                             std::string_view ASourceFile,
                                             std::string_view ARealtimeTaskName) {
  Call(TScheduleResponseOp::RealtimeStarts,
       {I(AIndex), D(ATimeStamp), S(AEventDesc), S(AActionDesc), S(ASourceFile), S(ARealtimeTaskName)});
}

void TScheduleResponseClient::RealtimeCompletes(int32_t AIndex, int32_t AROWID, double ATimeStamp,
                                                std::string_view AEventDesc, std::string_view AActionDesc,
                                                std::string_view ASourceFile,
                                                std::string_view ARealtimeTaskName,
                                                int32_t AFileItemState, std::string_view AErrorMsg) {
  Call(TScheduleResponseOp::RealtimeCompletes,
       {I(AIndex), I(AROWID), D(ATimeStamp), S(AEventDesc), S(AActionDesc), S(ASourceFile),
        S(ARealtimeTaskName), I(AFileItemState), S(AErrorMsg)});
}

void TScheduleResponseClient::TaskStateChanged(std::string_view ATaskID, int32_t ATaskStatus,
                                               int32_t AMode) {
  Call(TScheduleResponseOp::TaskStateChanged, {S(ATaskID), I(ATaskStatus), I(AMode)});
}

void TScheduleResponseClient::UpdateScheduleInfo(std::string_view ATaskID, bool ARealtimeEnabled,
                                                 double ANextSync, std::string_view ANextSyncStr) {
  Call(TScheduleResponseOp::UpdateScheduleInfo,
       {S(ATaskID), B(ARealtimeEnabled), D(ANextSync), S(ANextSyncStr)});
}

void TScheduleResponseClient::MonitorFolderFailed(std::string_view ATaskName, std::string_view APath) {
  Call(TScheduleResponseOp::MonitorFolderFailed, {S(ATaskName), S(APath)});
}

void TScheduleResponseClient::RefreshProgressStr(std::string_view ATaskID,
                                                 std::string_view AProgressStr, int32_t APercent) {
  Call(TScheduleResponseOp::RefreshProgressStr, {S(ATaskID), S(AProgressStr), I(APercent)});
}

void TScheduleResponseClient::WriteString(std::string_view AStr) {
  Call(TScheduleResponseOp::WriteString, {S(AStr)});
}

}  // namespace platform
