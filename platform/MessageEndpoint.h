// Message endpoints: what window handles and window messages are to the engine. An endpoint
// is a Unix datagram socket named "wnd-<handle>" in the private runtime folder; its 32-bit
// handle is all another thread or process needs to message it.
//
// - Post: a non-blocking send; dropped (false) when nobody listens or the queue is full.
// - Send: the message plus a wait of at most the given time for the receiver's reply; the
//   sender's private reply socket lives only for that call, so a late reply is never taken
//   for the answer to a later send.
// - Copy-data: a sent message that carries a byte payload (at most MaxPayload bytes).
//
// Threads: the free functions may be called from any thread. One endpoint is read by one
// thread at a time (its owner's, e.g. a window's event loop through Fd()). Nothing here
// throws; failures are false results. Every socket file is created 0600 in the 0700 folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using TEndpointHandle = uint32_t;

// Message number of a copy-data message.
constexpr uint32_t WM_COPYDATA = 0x004A;
constexpr size_t MaxPayload = 128 * 1024;

struct TEndpointMessage {
  uint32_t Msg = 0;
  int64_t WParam = 0;
  int64_t LParam = 0;
  bool Sent = false;      // the sender waits for Reply
  bool CopyData = false;  // Msg is WM_COPYDATA; DataId and Payload are set
  uint64_t DataId = 0;
  std::string Payload;
  // Where the reply goes (the sender's reply socket) and which send it answers.
  std::string ReplyPath;
  uint64_t Seq = 0;
};

class TMessageEndpoint {
 public:
  // Creates the socket under a fresh handle. Handle() is 0 when that failed.
  TMessageEndpoint();
  // Closes the socket and removes its file.
  ~TMessageEndpoint();
  TMessageEndpoint(const TMessageEndpoint&) = delete;
  TMessageEndpoint& operator=(const TMessageEndpoint&) = delete;

  TEndpointHandle Handle() const { return FHandle; }
  // Readable when a message waits (for poll or an event loop's socket notifier); -1 if none.
  int Fd() const { return FFd; }
  // Waits up to timeoutMs (0: do not wait; negative: without limit) for one message.
  // False on time-out or error; malformed datagrams are skipped.
  bool Receive(TEndpointMessage& msg, int timeoutMs);
  // Answers a sent message; does nothing (true) for a posted one. False when the sender no
  // longer waits.
  bool Reply(const TEndpointMessage& msg, int64_t result);

 private:
  TEndpointHandle FHandle = 0;
  int FFd = -1;
  std::string FPath;
  std::vector<char> FBuffer;
};

// The socket file of a handle ("" when the runtime folder is not available).
std::string EndpointPath(TEndpointHandle handle);
// True when an endpoint is listening under the handle.
bool EndpointExists(TEndpointHandle handle);

bool PostMessage(TEndpointHandle handle, uint32_t msg, int64_t wParam, int64_t lParam);
// `result` receives the receiver's reply. False when nobody listens, the queue is full or no
// reply came within timeoutMs.
bool SendMessageTimeout(TEndpointHandle handle, uint32_t msg, int64_t wParam, int64_t lParam,
                        int timeoutMs, int64_t* result = nullptr);
// A sent WM_COPYDATA message: WParam names the sender's endpoint, dataId and payload travel.
bool SendCopyData(TEndpointHandle handle, TEndpointHandle sender, uint64_t dataId,
                  std::string_view payload, int timeoutMs, int64_t* result = nullptr);

}  // namespace platform
