/*
 * Tests message endpoints, local sockets named by numeric handles, through send with reply, post,
 * copy-data and failure paths. A Responder thread drains an endpoint and replies to each sent
 * message, so the test thread can block in SendMessageTimeout while the other side answers. The
 * Responder's destructor stops and joins its thread; the endpoint must be declared before it so
 * the endpoint is still alive during the join.
 */
#include "platform/MessageEndpoint.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/Process.h"
#include "tests/support/TempDir.h"

using namespace platform;

namespace {

// Answers every sent message with WParam + LParam (a copy-data message: the payload's size
// plus DataId) until told to stop; posted messages are only counted.
class Responder {
 public:
  // FThread is declared after every member Run uses, so all of them are initialised before the
  // thread starts.
  explicit Responder(TMessageEndpoint& ep) : FEp(ep) {
    FThread = std::thread([this] { Run(); });
  }
  ~Responder() {
    FStop = true;
    FThread.join();
  }
  std::atomic<int> Posted{0};
  TEndpointMessage LastPost;
  std::atomic<bool> HavePost{false};

 private:
  // Receive waits at most 20 ms, so FStop is checked at least that often and the destructor's join
  // returns soon.
  void Run() {
    while (!FStop) {
      TEndpointMessage m;
      if (!FEp.Receive(m, 20)) continue;
      if (!m.Sent) {
        // Only the first post is stored, and HavePost is set after LastPost is written, so a
        // reader that sees it true finds the message complete.
        if (!HavePost) {
          LastPost = m;
          HavePost = true;
        }
        ++Posted;
        continue;
      }
      // For copy-data the reply is the payload size plus DataId, for example 65536 + 42; otherwise
      // it is WParam plus LParam.
      const int64_t result = m.CopyData ? static_cast<int64_t>(m.Payload.size() + m.DataId)
                                        : m.WParam + m.LParam;
      FEp.Reply(m, result);
    }
  }
  TMessageEndpoint& FEp;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

}  // namespace

TEST(MessageEndpoint, EndpointsArePrivateSocketsWithTheirOwnHandles) {
  TMessageEndpoint a, b;
  ASSERT_NE(a.Handle(), 0u);
  ASSERT_NE(b.Handle(), 0u);
  EXPECT_NE(a.Handle(), b.Handle());
  struct stat st{};
  ASSERT_EQ(stat(EndpointPath(a.Handle()).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(EndpointExists(a.Handle()));
  // An endpoint destroyed at once yields a handle with nothing behind it, neither a live endpoint
  // nor its socket file.
  const TEndpointHandle gone = [] {
    TMessageEndpoint tmp;
    return tmp.Handle();
  }();
  EXPECT_FALSE(EndpointExists(gone));
  EXPECT_FALSE(PathExists(EndpointPath(gone)));
}

TEST(MessageEndpoint, SendWaitsForTheReply) {
  TMessageEndpoint receiver;
  Responder r(receiver);
  // INT64_MAX - 1 plus 1 checks that full 64-bit values survive the round trip.
  struct Case { int64_t w, l; } cases[] = {{1, 2}, {-5, 0}, {INT64_MAX - 1, 1}};
  for (const auto& c : cases) {
    int64_t result = 0;
    ASSERT_TRUE(SendMessageTimeout(receiver.Handle(), 0x8023, c.w, c.l, 2000, &result));
    EXPECT_EQ(result, c.w + c.l);
  }
}

TEST(MessageEndpoint, PostDeliversWithoutWaiting) {
  TMessageEndpoint receiver;
  Responder r(receiver);
  ASSERT_TRUE(PostMessage(receiver.Handle(), 0x8024, 7, 100));
  // Post returns before delivery, so the test polls for up to about 2 s.
  for (int i = 0; i < 200 && !r.HavePost; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(r.HavePost);
  EXPECT_EQ(r.LastPost.Msg, 0x8024u);
  EXPECT_EQ(r.LastPost.WParam, 7);
  EXPECT_EQ(r.LastPost.LParam, 100);
  EXPECT_FALSE(r.LastPost.Sent);
}

TEST(MessageEndpoint, CopyDataCarriesABinaryPayload) {
  TMessageEndpoint sender, receiver;
  std::string payload(64 * 1024, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 31);
  std::thread t([&] {
    TEndpointMessage m;
    ASSERT_TRUE(receiver.Receive(m, 5000));
    EXPECT_TRUE(m.CopyData);
    EXPECT_EQ(m.Msg, WM_COPYDATA);
    // SendCopyData passes the sender's handle as WParam.
    EXPECT_EQ(m.WParam, sender.Handle());
    EXPECT_EQ(m.DataId, 42u);
    EXPECT_EQ(m.Payload, payload);
    EXPECT_TRUE(receiver.Reply(m, 1));
  });
  int64_t result = 0;
  EXPECT_TRUE(SendCopyData(receiver.Handle(), sender.Handle(), 42, payload, 5000, &result));
  EXPECT_EQ(result, 1);
  t.join();
  // A payload one byte over MaxPayload is refused.
  EXPECT_FALSE(SendCopyData(receiver.Handle(), sender.Handle(), 1,
                            std::string(MaxPayload + 1, 'x'), 100));
}

TEST(MessageEndpoint, MissingOrSilentReceiversFailWithoutHanging) {
  const TEndpointHandle gone = [] {
    TMessageEndpoint tmp;
    return tmp.Handle();
  }();
  EXPECT_FALSE(PostMessage(gone, 1, 0, 0));
  EXPECT_FALSE(SendMessageTimeout(gone, 1, 0, 0, 300));

  // A receiver that never reads: the send gives up after its time-out.
  TMessageEndpoint silent;
  EXPECT_FALSE(SendMessageTimeout(silent.Handle(), 1, 0, 0, 50));

  // A reply that comes too late is not taken for the answer to the next send.
  TMessageEndpoint slow;
  std::atomic<bool> gaveUp{false};
  // The thread replies 999 only after the first send has timed out; that late reply must be
  // dropped, and the second send must get its own answer, 20 + 2 = 22.
  std::thread late([&] {
    TEndpointMessage m;
    ASSERT_TRUE(slow.Receive(m, 5000));
    while (!gaveUp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    slow.Reply(m, 999);
    ASSERT_TRUE(slow.Receive(m, 5000));
    slow.Reply(m, m.WParam + m.LParam);
  });
  int64_t result = -1;
  EXPECT_FALSE(SendMessageTimeout(slow.Handle(), 1, 10, 0, 20, &result));
  // A failed send leaves result untouched.
  EXPECT_EQ(result, -1);
  gaveUp = true;
  EXPECT_TRUE(SendMessageTimeout(slow.Handle(), 1, 20, 2, 5000, &result));
  EXPECT_EQ(result, 22);
  late.join();
}

TEST(MessageEndpoint, StaleSocketFileIsNotTakenForAListener) {
  // A socket file left by a process that died: nobody listens behind it.
  const std::string folder = RuntimeFolder();
  ASSERT_FALSE(folder.empty());
  const TEndpointHandle h = 77;
  const std::string path = EndpointPath(h);
  unlink(path.c_str());
  // Binding and closing a datagram socket leaves a socket file with no listener; the checks and
  // sends must treat it as missing and return instead of blocking.
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  EXPECT_FALSE(EndpointExists(h));
  EXPECT_FALSE(PostMessage(h, 1, 0, 0));
  EXPECT_FALSE(SendMessageTimeout(h, 1, 0, 0, 100));
  unlink(path.c_str());
}
