/*
 * Tests the client that sends schedule-response calls over a Unix socket, with TFakeController as
 * the listening end. Each typed client method encodes one frame, which the controller decodes and
 * records, so the tests compare recorded ops and arguments with what was sent. Further tests cover
 * the body decoder on broken input, bounded waits when no peer or a hung peer listens, and
 * reconnecting after the peer restarts. The last ones check the controller's message recording,
 * its stop files, and that it survives a caller disconnecting mid-call.
 */
#include "platform/ScheduleResponseClient.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "tests/support/FakeController.h"
#include "tests/support/TempDir.h"

using namespace platform;

TEST(ScheduleResponseClient, FramesRoundTripForEveryOperation) {
  TempDir dir;
  TFakeController controller(dir / "QMScheduleService_Response");
  TScheduleResponseClient client(controller.SocketPath(), 2000);
  client.RealtimeDetected(3);
  client.RealtimeStarts(1, 41335.5, "ev", "act", "/src/a.txt", "rt");
  client.RealtimeCompletes(1, 99, 41335.25, "ev", "act", "/src/a.txt", "rt", 7, "");
  client.TaskStateChanged("0007", 13, 2);
  client.UpdateScheduleInfo("0007", true, 41336.0, "tomorrow");
  client.MonitorFolderFailed("Docs", "/data/d\xC3\xA9j\xC3\xA0");
  client.RefreshProgressStr("0007", "Copying files", 42);
  client.WriteString("");
  ASSERT_TRUE(controller.WaitForCalls(8, 5000));
  const auto calls = controller.Calls();
  ASSERT_EQ(calls.size(), 8u);
  // The eight methods above were called in op order, so the recorded ops run 1 through 8.
  for (size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(static_cast<int>(calls[i].Op), static_cast<int>(i) + 1);
  EXPECT_EQ(calls[1].Args[1].Date, 41335.5);
  EXPECT_EQ(calls[2].Args[7].Int, 7);
  EXPECT_EQ(calls[3].Args[0].Str, "0007");
  EXPECT_EQ(calls[3].Args[1].Int, 13);
  EXPECT_EQ(calls[3].Args[2].Int, 2);
  EXPECT_TRUE(calls[4].Args[1].Bool);
  EXPECT_EQ(calls[5].Args[1].Str, "/data/d\xC3\xA9j\xC3\xA0");
  EXPECT_EQ(calls[6].Args[2].Int, 42);
  EXPECT_EQ(calls[7].Args[0].Str, "");
  EXPECT_EQ(controller.BadFrames(), 0);
}

TEST(ScheduleResponseClient, DecoderRefusesMalformedBodies) {
  const std::string good = EncodeScheduleResponseFrame(
      TScheduleResponseOp::TaskStateChanged,
      {{TRpcType::String, 0, false, 0, "0001"}, {TRpcType::Integer, 16, false, 0, ""},
       {TRpcType::Integer, 0, false, 0, ""}});
  TScheduleResponseOp op{};
  std::vector<TRpcValue> args;
  // The decoder takes only the body, which substr(4) gets by dropping the first four bytes of the
  // encoded frame.
  ASSERT_TRUE(DecodeScheduleResponseBody(std::string_view(good).substr(4), op, args));
  EXPECT_EQ(args[1].Int, 16);
  const std::string body = good.substr(4);
  // Empty, truncated, one-byte-short and one-byte-long bodies, plus two hand-built byte strings,
  // must all be rejected.
  for (const std::string& bad : {std::string(), body.substr(0, 1), std::string("\x09\x00", 2),
                                 body.substr(0, body.size() - 1), body + "x",
                                 std::string("\x04\x00\xff\xff\xff\x7f", 6)}) {
    EXPECT_FALSE(DecodeScheduleResponseBody(bad, op, args)) << bad.size();
  }
}

TEST(ScheduleResponseClient, NoListenerAndHungListenerNeverStallTheCaller) {
  TempDir dir;
  {
    TScheduleResponseClient client(dir / "nobody", 200);
    const auto start = std::chrono::steady_clock::now();
    // Fifty calls at a 200 ms timeout would take 10 s if each waited in full. The 5 s bound
    // therefore means a missing listener costs each call well under its timeout.
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(client.Call(TScheduleResponseOp::WriteString, {}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  TFakeController hung(dir / "hung", /*hang=*/true);
  TScheduleResponseClient client(hung.SocketPath(), 100);
  int answered = 0;
  for (int i = 0; i < 30; ++i) answered += client.Call(TScheduleResponseOp::TaskStateChanged,
      {{TRpcType::String, 0, false, 0, "0001"}, {TRpcType::Integer, i, false, 0, ""},
       {TRpcType::Integer, 0, false, 0, ""}});
  EXPECT_EQ(answered, 0);
  // Two calls reached the hung peer; after that the client gave up on it.
  EXPECT_TRUE(hung.WaitForCalls(2, 2000));
  EXPECT_EQ(hung.Calls().size(), 2u);
}

TEST(ScheduleResponseClient, ReconnectsAfterTheControllerRestarts) {
  TempDir dir;
  const std::string path = dir / "svc";
  TScheduleResponseClient client(path, 2000);
  {
    TFakeController first(path);
    client.WriteString("one");
    ASSERT_TRUE(first.WaitForCalls(1, 2000));
  }
  // The first controller is gone, so this call fails. The next typed call reaches the second
  // controller on the same path, which shows the client reconnects.
  EXPECT_FALSE(client.Call(TScheduleResponseOp::WriteString,
                           {{TRpcType::String, 0, false, 0, "lost"}}));
  TFakeController second(path);
  client.WriteString("two");
  ASSERT_TRUE(second.WaitForCalls(1, 2000));
  EXPECT_EQ(second.Calls()[0].Args[0].Str, "two");
}

TEST(ScheduleResponseClient, StandInRecordsWindowMessagesAndWritesStopFiles) {
  TempDir dir;
  TFakeController controller(dir / "svc");
  ASSERT_NE(controller.AppHandle(), 0u);
  // The third argument packs 42 into the high 16 bits and 7 into the low bits, 2752519 in all.
  EXPECT_TRUE(PostMessage(controller.AppHandle(), 0x8030, (42 << 16) | 7, 90000));
  int64_t result = 0;
  EXPECT_TRUE(SendMessageTimeout(controller.AppHandle(), 0x8001, 1, 2, 2000, &result));
  EXPECT_EQ(result, 1);
  // Posted messages are recorded asynchronously, so the test polls for up to two seconds (200 × 10
  // ms) until both have arrived.
  for (int i = 0; i < 200 && controller.Messages().size() < 2; ++i) usleep(10000);
  const auto messages = controller.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Msg, 0x8030u);
  EXPECT_EQ(messages[0].LParam, 90000);
  // RequestStop takes the folder with a trailing slash and creates a file named after the task
  // with _STOP appended.
  EXPECT_TRUE(TFakeController::RequestStop(dir.Path() + "/", "0007"));
  EXPECT_TRUE(PathExists(dir / "0007_STOP"));
}

TEST(ScheduleResponseClient, StandInSurvivesACallerThatGaveUpBeforeTheAnswer) {
  TempDir dir;
  TFakeController controller(dir / "svc");
  std::atomic<bool> entered{false}, gone{false};
  // The handler keeps the controller inside the call for up to two seconds, until the test has
  // closed its connection.
  controller.SetOnCall([&](const TRecordedCall&) {
    entered = true;
    for (int i = 0; i < 2000 && !gone; ++i) usleep(1000);
  });
  // A caller that sends one call and closes its end while the stand-in is still busy with it.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, controller.SocketPath().c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string frame =
      EncodeScheduleResponseFrame(TScheduleResponseOp::WriteString, {{TRpcType::String, 0, false, 0, "late"}});
  ASSERT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  // The socket is closed only after the controller has started handling the call, so its answer
  // goes into a closed connection.
  for (int i = 0; i < 2000 && !entered; ++i) usleep(1000);
  close(fd);
  gone = true;
  // The stand-in answered into the closed connection and still serves the next caller.
  TScheduleResponseClient next(controller.SocketPath(), 2000);
  EXPECT_TRUE(next.Call(TScheduleResponseOp::WriteString, {{TRpcType::String, 0, false, 0, "next"}}));
}
