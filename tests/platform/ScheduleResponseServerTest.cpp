/*
 * Tests the server side of the schedule-response socket. TRecorder collects every decoded call
 * under a mutex and wakes waiters, while real TScheduleResponseClient objects send calls from
 * several threads. The tests cover the socket's 0600 permissions, concurrent clients, counting bad
 * frames without stopping, refusing a second server on a live socket, and replacing a leftover
 * socket file.
 */
#include "platform/ScheduleResponseServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <thread>

#include "tests/support/TempDir.h"

using namespace platform;

namespace {

struct TRecorder {
  std::mutex Lock;
  std::condition_variable Arrived;
  std::vector<std::pair<TScheduleResponseOp, std::vector<TRpcValue>>> Calls;
  // The handler runs on server threads, so it appends under Lock and notifies. The lambda captures
  // this, so the recorder must outlive the server, as the declaration order in each test ensures.
  TScheduleResponseServer::THandler Handler() {
    return [this](TScheduleResponseOp op, const std::vector<TRpcValue>& args) {
      std::lock_guard<std::mutex> g(Lock);
      Calls.emplace_back(op, args);
      Arrived.notify_all();
    };
  }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> g(Lock);
    // Waits at most ten seconds and returns false if fewer than n calls arrived by then.
    return Arrived.wait_for(g, std::chrono::seconds(10), [&] { return Calls.size() >= n; });
  }
};

}  // namespace

TEST(ScheduleResponseServerTest, ServesSeveralClientsAtOnceAndAnswersEveryCall) {
  TempDir tmp;
  const std::string path = tmp / "QMScheduleService_Response";
  TRecorder rec;
  TScheduleResponseServer server;
  std::string error;
  ASSERT_TRUE(server.Start(path, rec.Handler(), &error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::thread> runs;
  for (int c = 0; c < 4; ++c)
    runs.emplace_back([&, c] {
      TScheduleResponseClient client(path, 2000);
      for (int i = 0; i < 25; ++i) {
        client.TaskStateChanged(std::to_string(1000 + c), i, 1);
        client.RefreshProgressStr(std::to_string(1000 + c), "text with \xc3\xa9 and\nbreak", i);
      }
    });
  for (auto& t : runs) t.join();
  // 4 clients × 25 iterations × 2 calls each = 200 calls.
  ASSERT_TRUE(rec.WaitFor(200));
  std::lock_guard<std::mutex> g(rec.Lock);
  int states = 0;
  for (const auto& [op, args] : rec.Calls) {
    if (op != TScheduleResponseOp::TaskStateChanged) continue;
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[2].Int, 1);
    ++states;
  }
  // TaskStateChanged is one call per client iteration, so 4 × 25 = 100 of the 200.
  EXPECT_EQ(states, 100);
  EXPECT_EQ(server.BadFrames(), 0);
}

TEST(ScheduleResponseServerTest, BadFramesAreCountedAndTheServiceGoesOn) {
  TempDir tmp;
  const std::string path = tmp / "svc";
  TRecorder rec;
  TScheduleResponseServer server;
  ASSERT_TRUE(server.Start(path, rec.Handler()));
  TScheduleResponseClient client(path, 2000);
  // Wrong argument types for the operation, and an operation that does not exist.
  EXPECT_TRUE(client.Call(TScheduleResponseOp::TaskStateChanged, {TRpcValue{}}));
  EXPECT_TRUE(client.Call(static_cast<TScheduleResponseOp>(99), {}));
  client.WriteString("still served");
  ASSERT_TRUE(rec.WaitFor(1));
  EXPECT_EQ(server.BadFrames(), 2);
  EXPECT_EQ(rec.Calls[0].second[0].Str, "still served");
}

TEST(ScheduleResponseServerTest, OneServerPerSocketAndStaleSocketsAreReplaced) {
  TempDir tmp;
  const std::string path = tmp / "svc";
  TRecorder rec;
  TScheduleResponseServer first, second;
  ASSERT_TRUE(first.Start(path, rec.Handler()));
  std::string error;
  EXPECT_FALSE(second.Start(path, rec.Handler(), &error));
  EXPECT_NE(error.find("another process already serves"), std::string::npos) << error;
  first.Stop();
  EXPECT_FALSE(PathExists(path));
  // A socket file left by a process that died is nobody's: it is replaced.
  WriteTextFile(path, "");
  ASSERT_TRUE(second.Start(path, rec.Handler(), &error)) << error;
  TScheduleResponseClient client(path, 2000);
  client.WriteString("x");
  EXPECT_TRUE(rec.WaitFor(1));
}
