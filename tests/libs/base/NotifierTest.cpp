/*
 * Checks TNotifier, which keeps items by key, each holding callbacks and window endpoints with a
 * message number. Notify raises the item for a key. Window stands in for a receiving window: its
 * thread logs each message as "w<msg>:<wparam>,<lparam>" with "s" for sent or "p" for posted, then
 * replies 1. Record's callbacks log "name@sender" into the same mutex-guarded log, so the order of
 * callbacks and windows can be compared. The tests show that callbacks run before windows and a
 * throwing callback ends that event quietly. They also show that keys are case-sensitive and
 * destroyed endpoints are ignored.
 */
#include "libs/base/Notifier.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

using platform::TEndpointMessage;
using platform::TMessageEndpoint;

namespace {

// A window: an endpoint whose thread records every message into the shared log and answers
// sent ones.
class Window {
 public:
  Window(std::vector<std::string>& log, std::mutex& m) : FLog(log), FMutex(m) {
    FThread = std::thread([this] {
      while (!FStop) {
        TEndpointMessage msg;
        // The 20 ms timeout lets the loop see FStop, so the destructor's join can return.
        if (!FEp.Receive(msg, 20)) continue;
        {
          std::lock_guard<std::mutex> lock(FMutex);
          std::string line = "w";
          line.append(std::to_string(msg.Msg)).append(":").append(std::to_string(msg.WParam));
          line.append(",").append(std::to_string(msg.LParam)).append(msg.Sent ? "s" : "p");
          FLog.push_back(line);
        }
        // The reply ends the sender's wait for a sent message.
        FEp.Reply(msg, 1);
      }
    });
  }
  ~Window() {
    FStop = true;
    FThread.join();
  }
  platform::TEndpointHandle Handle() const { return FEp.Handle(); }

 private:
  TMessageEndpoint FEp;
  std::vector<std::string>& FLog;
  std::mutex& FMutex;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

struct NotifierFixture : ::testing::Test {
  TNotifier n;
  std::vector<std::string> log;
  std::mutex m;
  TNotifyEvent Record(std::string name) {
    return [this, name](void* sender) {
      std::lock_guard<std::mutex> lock(m);
      log.push_back(name + std::string("@").append(std::to_string(reinterpret_cast<uintptr_t>(sender))));
    };
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> lock(m);
    return log;
  }
  // Posted messages arrive asynchronously.
  std::vector<std::string> LogAfter(size_t count) {
    // This polls up to 300 times at 10 ms, about 3 s, and stops early once count entries exist. On
    // a timeout it returns whatever arrived, so the comparison shows what is missing.
    for (int i = 0; i < 300 && Log().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Log();
  }
};

}  // namespace

TEST_F(NotifierFixture, HandlersInOrderThenWindows) {
  Window w(log, m);
  int obj = 0;
  void* sender = &obj;
  const std::string at = std::string("@").append(std::to_string(reinterpret_cast<uintptr_t>(sender)));
  n.Add("OnFileComplete").Add(Record("h1"));
  // 0x8023 is 32803, the number the window logs.
  n.Add("OnFileComplete").Add(w.Handle(), 0x8023);
  n.Add("OnFileComplete").Add(Record("h2"));
  // The window subscribed between h1 and h2, yet it is logged after both, because callbacks are
  // delivered before windows.
  n.Notify("OnFileComplete", sender);
  // The window records on receipt; a loaded machine may let the 300 ms send time out first.
  EXPECT_EQ(LogAfter(3), (std::vector<std::string>{"h1" + at, "h2" + at, "w32803:0,0s"}));
}

TEST_F(NotifierFixture, ThrowingHandlerCutsTheEventShortButNotTheRaiser) {
  Window w(log, m);
  TNotifierItem& item = n.Add("OnTaskStatusChanged");
  item.Add([](void*) { throw std::runtime_error("subscriber failed"); });
  item.Add(Record("second"));
  item.Add(w.Handle(), 0x8023);
  // The first callback's exception stays inside Notify. "second" and the window get nothing, and
  // the 100 ms wait gives a late window message time to show.
  EXPECT_NO_THROW(n.Notify("OnTaskStatusChanged", nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(Log().empty());
  // The next event is delivered again from the start.
  item.Clear();
  item.Add(Record("again"));
  n.Notify("OnTaskStatusChanged", nullptr);
  EXPECT_EQ(Log(), (std::vector<std::string>{"again@0"}));
}

TEST_F(NotifierFixture, KeysAndSubscriptions) {
  EXPECT_FALSE(n.HasListeners("OnFileAdd"));  // no item yet
  TNotifierItem& a = n.Add("OnFileAdd");
  EXPECT_FALSE(n.HasListeners("OnFileAdd"));  // an item without subscriptions
  EXPECT_EQ(&n.Add("OnFileAdd"), &a);
  // Another letter case makes a second item, hence a count of 2.
  EXPECT_NE(&n.Add("onfileadd"), &a);  // keys are case-sensitive
  EXPECT_EQ(n.Count(), 2u);
  const TNotifyEvent h = Record("h");
  a.Add(h);
  EXPECT_TRUE(n.HasListeners("OnFileAdd"));
  EXPECT_FALSE(n.HasListeners("onfileadd"));
  a.Add(h);
  n.Notify("OnFileAdd", nullptr);
  EXPECT_EQ(Log().size(), 2u);  // subscribed twice, called twice
  n.Notify("OnNobodyCreated", nullptr);
  n.ClearAll();
  EXPECT_FALSE(n.HasListeners("OnFileAdd"));
  n.Notify("OnFileAdd", nullptr);
  EXPECT_EQ(Log().size(), 2u);
  EXPECT_EQ(n.Find("OnFileAdd"), &a);  // keys survive ClearAll
  // Delete succeeds once and returns false for an item already removed.
  EXPECT_TRUE(n.Delete(&a));
  EXPECT_FALSE(n.Delete(&a));
  EXPECT_EQ(n.Find("OnFileAdd"), nullptr);
}

TEST_F(NotifierFixture, ScanQueueEvent) {
  n.NotifyScanQueue(1, 2);  // no item: nothing happens
  Window w(log, m);
  TScanFileQueue seen;
  TNotifierItem& item = n.Add(TNotifier::ScanFileQueueKey);
  // For a scan-queue event the sender points at a TScanFileQueue. The window gets its Index and
  // Total as WParam and LParam, posted, under 0x8024 (32804).
  item.Add([&](void* s) { seen = *static_cast<TScanFileQueue*>(s); });
  item.Add(w.Handle(), 0x8024);
  n.NotifyScanQueue(5, 9);
  EXPECT_EQ(seen.Index, 5);
  EXPECT_EQ(seen.Total, 9);
  EXPECT_EQ(LogAfter(1), (std::vector<std::string>{"w32804:5,9p"}));
  // Exceptions of scan-queue handlers reach the raiser.
  item.Add([](void*) { throw std::runtime_error("x"); });
  // Unlike Notify, NotifyScanQueue lets a callback's exception through to the caller.
  EXPECT_THROW(n.NotifyScanQueue(6, 9), std::runtime_error);
}

TEST_F(NotifierFixture, DestroyedWindowIsNoError) {
  // This handle outlives its endpoint. Sending to it raises nothing, and the "after" callback
  // still logs, which is why the log holds one entry.
  platform::TEndpointHandle gone;
  {
    TMessageEndpoint ep;
    gone = ep.Handle();
  }
  n.Add("OnTaskStatusChanged").Add(gone, 0x8023);
  n.Add("OnTaskStatusChanged").Add(Record("after"));
  EXPECT_NO_THROW(n.Notify("OnTaskStatusChanged", nullptr));
  n.Add(TNotifier::ScanFileQueueKey).Add(gone, 0x8024);
  EXPECT_NO_THROW(n.NotifyScanQueue(1, 1));
  EXPECT_EQ(Log().size(), 1u);
}
