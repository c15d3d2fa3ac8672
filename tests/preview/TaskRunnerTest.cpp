#include "preview/TaskRunner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

#include "libs/config/Config.h"
#include "libs/config/ScheduleLogDB.h"
#include "libs/res/Res.h"
#include "libs/task/Task.h"
#include "tests/libs/task/TaskTestConfig.h"
#include "tests/support/FakeController.h"
#include "tests/support/TempDir.h"

namespace {

// A schedule-log database as the configuration creates it.
void CreateScheduleLogTable(TSQLiteDatabase& db) {
  ASSERT_TRUE(db.Exec("CREATE TABLE tbScheduleLog (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                      "Timestamp TEXT, Desc TEXT, TaskName TEXT, TaskID TEXT)"));
}

int64_t RowCount(TSQLiteDatabase& db) {
  auto count = db.Prepare("SELECT COUNT(*) FROM tbScheduleLog");
  return count && count->Step() ? count->ColumnInt64(0) : -1;
}

}  // namespace

TEST(TaskRunnerProgress, PacksPercentIdAndTimeLeft) {
  struct Case {
    const char* id;
    int32_t percent;
    int64_t msLeft;
    bool ok;
    int64_t wParam, lParam;
  } cases[] = {
      {"0007", 42, 90000, true, (42 << 16) | 7, 90000},
      {"0000", 0, 0, true, 0, 0},
      {"70000", 100, (int64_t{1} << 33) + 5, true, (100 << 16) | (70000 & 0xFFFF), 5},
      {"0012", 0x1FFFF, 0xFFFFFFFF, true, (int64_t{0xFFFF} << 16) | 12, 0xFFFFFFFF},
      {"abc", 42, 90000, false, 0, 0},
      {"", 42, 90000, false, 0, 0},
      {"12ab", 42, 90000, false, 0, 0},
  };
  for (const Case& c : cases) {
    TRunProgressParams p;
    EXPECT_EQ(PackRunProgress(c.id, c.percent, c.msLeft, p), c.ok) << c.id;
    if (!c.ok) continue;
    EXPECT_EQ(p.WParam, c.wParam) << c.id;
    EXPECT_EQ(p.LParam, c.lParam) << c.id;
  }
  TRunProgressParams p;
  ASSERT_TRUE(PackRunProgress("0007", 42, 90000, p));
  EXPECT_EQ(p.WParam >> 16, 42);
  EXPECT_EQ(p.WParam & 0xFFFF, 7);
  // What a controller reads back (the message travels as two 64-bit values).
  ASSERT_TRUE(PackRunProgress("70000", 100, 0xFFFFFFFF, p));
  const TRunProgressValues v = UnpackRunProgress(p.WParam, p.LParam);
  EXPECT_EQ(v.Percent, 100);
  EXPECT_EQ(v.TaskNumber, 70000 & 0xFFFF);
  EXPECT_EQ(v.MilliSecondLeft, 0xFFFFFFFF);
}

TEST(TaskRunnerScheduleLog, RowIsBoundNeverPastedIntoSql) {
  TempDir dir;
  TSQLiteDatabase db;
  ASSERT_TRUE(db.Open(dir / "ScheduleLog.db3"));
  CreateScheduleLogTable(db);
  const std::string hostile = "x', 'y'); DROP TABLE tbScheduleLog; --";
  std::string error;
  ASSERT_TRUE(InsertScheduleLogRow(db, "2013-03-02 14:05", hostile, "Docs \"1\"", "0007", &error))
      << error;
  ASSERT_TRUE(InsertScheduleLogRow(db, "2013-03-02 14:06", "", "Docs", "0007", &error)) << error;
  auto rows = db.Prepare("SELECT Timestamp, Desc, TaskName, TaskID FROM tbScheduleLog ORDER BY ID");
  ASSERT_TRUE(rows && rows->Step());
  EXPECT_EQ(rows->ColumnText(0), "2013-03-02 14:05");
  EXPECT_EQ(rows->ColumnText(1), hostile);
  EXPECT_EQ(rows->ColumnText(2), "Docs \"1\"");
  EXPECT_EQ(rows->ColumnText(3), "0007");
  ASSERT_TRUE(rows->Step());
  EXPECT_FALSE(rows->Step());
}

TEST(TaskRunnerScheduleLog, LockedOrBrokenDatabaseFailsAndLeavesNoOpenTransaction) {
  TempDir dir;
  TSQLiteDatabase db, other;
  ASSERT_TRUE(db.Open(dir / "ScheduleLog.db3"));
  ASSERT_TRUE(other.Open(dir / "ScheduleLog.db3"));
  CreateScheduleLogTable(db);
  ASSERT_TRUE(db.Exec("PRAGMA busy_timeout = 50"));  // do not wait the usual seconds

  ASSERT_TRUE(other.Exec("BEGIN EXCLUSIVE"));
  std::string error;
  EXPECT_FALSE(InsertScheduleLogRow(db, "t", "d", "n", "0007", &error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(other.Exec("COMMIT"));

  // Once the lock is gone the same connection works again: nothing was left half open.
  EXPECT_TRUE(InsertScheduleLogRow(db, "t", "d", "n", "0007", &error)) << error;
  EXPECT_EQ(RowCount(db), 1);

  TSQLiteDatabase empty;  // no table at all
  ASSERT_TRUE(empty.Open(dir / "Empty.db3"));
  EXPECT_FALSE(InsertScheduleLogRow(empty, "t", "d", "n", "0007", &error));
  EXPECT_NE(error.find("tbScheduleLog"), std::string::npos) << error;
  EXPECT_TRUE(empty.Exec("BEGIN")) << "a transaction was left open";
}

namespace {

// A real task whose run state the test sets directly, without running it.
class TStateTask : public TTask {
 public:
  void Put(TTaskState state) { FTaskStatus = state; }
  void PutRawID(std::string id) { FTaskID = std::move(id); }  // SetID would normalise it
  void PutCompleted(bool completed) { FCompleted = completed; }
  void PutStartTime(TDateTime t) { FStartTime = t; }
};

class TaskRunnerHandlers : public TaskTestConfig {
 protected:
  void SetUp() override {
    TaskTestConfig::SetUp();
    Task.SetID("7");
    Task.Name = "Docs";
    Task.StateDesc = "Copying files";
    Task.LastSync = "2013-03-02 14:05";
    Task.LastErrorState = esNoError;
    Task.Info.BytesToCopy = 100;
    Task.Info.BytesCopied = 42;  // 42 %
    Runner.Task = &Task;
  }
  void Raise(TTaskState state) {
    Task.Put(state);
    Runner.OnTaskStatusChanged(&Task);
  }
  // The calls as "Name(arg,arg,...)".
  std::vector<std::string> CallTexts() {
    std::vector<std::string> out;
    for (const TRecordedCall& c : Controller.Calls()) {
      std::string text = c.Name() + "(";
      for (size_t i = 0; i < c.Args.size(); ++i) {
        if (i) text += ",";
        text += c.Args[i].Type == platform::TRpcType::String ? c.Args[i].Str : std::to_string(c.Args[i].Int);
      }
      out.push_back(text + ")");
    }
    return out;
  }
  std::vector<std::string> ScheduleLogRows() {
    std::vector<std::string> rows;
    TSQLiteDatabase* db = Config()->DBScheduleLog();
    auto select = db ? db->Prepare("SELECT Timestamp, Desc, TaskName, TaskID FROM tbScheduleLog ORDER BY ID")
                     : nullptr;
    while (select && select->Step())
      rows.push_back(select->ColumnText(0) + "|" + select->ColumnText(1) + "|" + select->ColumnText(2) + "|" +
                     select->ColumnText(3));
    return rows;
  }

  TFakeController Controller{FDir / "service.sock"};
  std::atomic<int64_t> NowMs{0};
  TTaskRunner Runner{Controller.SocketPath(), [this] {
                       return std::chrono::steady_clock::time_point(std::chrono::milliseconds(NowMs.load()));
                     }};
  TStateTask Task;
};

}  // namespace

TEST_F(TaskRunnerHandlers, EveryStateIsReportedAndTheCompletionLogged) {
  struct Case {
    TRunningMode mode;
    bool refresh;
  } cases[] = {{rmManually, true}, {rmScheduled, true}, {rmCommandLine, false}};
  int rows = 0;
  for (const Case& c : cases) {
    const size_t before = Controller.Calls().size();
    Task.RunningMode = c.mode;
    const std::string mode = std::to_string(c.mode);
    std::vector<std::string> expected;
    for (TTaskState state : {tsStarted, tsScanSourceBegin, tsCompleted, tsNone}) {
      Raise(state);
      if (c.refresh) expected.push_back("RefreshProgressStr(0007,Copying files,42)");
      expected.push_back("TaskStateChanged(0007," + std::to_string(state) + "," + mode + ")");
      if (state == tsStarted) {
        EXPECT_TRUE(platform::SignalStopEvent("0007stop")) << "the stop event lives from tsStarted";
      }
      if (state == tsCompleted) {
        EXPECT_FALSE(platform::SignalStopEvent("0007stop")) << "and ends at tsCompleted";
      }
    }
    ASSERT_TRUE(Controller.WaitForCalls(before + expected.size(), 5000)) << mode;
    auto calls = CallTexts();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()), expected) << mode;
    ++rows;
  }
  const std::vector<std::string> logged = ScheduleLogRows();
  ASSERT_EQ(logged.size(), static_cast<size_t>(rows)) << "one row per completion";
  EXPECT_EQ(logged[0], "2013-03-02 14:05|" + ResString("esNoError") + "|Docs|0007");
}

TEST_F(TaskRunnerHandlers, ALockedScheduleLogCutsTheCompletionReportShort) {
  TSQLiteDatabase* db = Config()->DBScheduleLog();
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(db->Exec("PRAGMA busy_timeout = 50"));  // fail at once instead of after seconds
  TSQLiteDatabase other;
  ASSERT_TRUE(other.Open(Config()->DefaultLogFolder() + "ScheduleLog.db3"));
  ASSERT_TRUE(other.Exec("BEGIN EXCLUSIVE"));
  Task.RunningMode = rmCommandLine;
  Raise(tsCompleted);
  EXPECT_NE(Runner.LastError().find("Schedule log"), std::string::npos) << Runner.LastError();
  Raise(tsNone);
  ASSERT_TRUE(Controller.WaitForCalls(1, 5000));
  EXPECT_EQ(CallTexts(), std::vector<std::string>({"TaskStateChanged(0007,0,2)"}));
  ASSERT_TRUE(other.Exec("COMMIT"));
  EXPECT_TRUE(ScheduleLogRows().empty());
}

TEST_F(TaskRunnerHandlers, ProgressIsPostedAtMostOnceASecondWithItsFiguresPacked) {
  Runner.MainFormHandle = Controller.AppHandle();
  Task.PutStartTime(Now() - 10.0 / 86400);  // ten seconds in: time left is known
  const struct Step {
    int64_t atMs;
    bool posted;
  } steps[] = {{0, false}, {999, false}, {1000, true}, {1500, false}, {1999, false}, {2000, true}, {2000, false}};
  size_t posted = 0;
  for (const Step& step : steps) {
    NowMs = step.atMs;
    Runner.OnPercentChanged(&Task);
    posted += step.posted;
  }
  // Posted messages arrive on the controller's thread; give them a moment.
  for (int i = 0; i < 500 && Controller.Messages().size() < posted; ++i) usleep(2000);
  usleep(20000);
  const auto messages = Controller.Messages();
  ASSERT_EQ(messages.size(), posted);
  const int64_t left = Task.MilliSecondLeft();
  for (const auto& m : messages) {
    EXPECT_EQ(m.Msg, WM_RUN_PROGRESS);
    EXPECT_FALSE(m.Sent);
    EXPECT_EQ(m.WParam, (42 << 16) | 7);
    EXPECT_GT(m.LParam, 0);
    EXPECT_LE(m.LParam, left);  // 58 % to go after 10 s at 42 %: about 14 s
    EXPECT_GT(m.LParam, left - 5000);
  }
}

TEST_F(TaskRunnerHandlers, CountsArePostedOnlyWhenAskedFor) {
  Runner.MainFormHandle = Controller.AppHandle();
  Task.Info.Succeed = 3;
  Task.Info.Error = 1;
  Task.Info.FilesNeedToBeSynced = 8;
  Task.Info.FoldersNeedToBeSynced = 2;
  Task.Info.BytesCopied = 5000;
  Task.Info.BytesToCopy = 9000;
  Task.RunningMode = rmCommandLine;
  NowMs = 1000;
  Runner.OnPercentChanged(&Task);  // not asked for: the progress message alone
  Runner.PostStatistics = true;
  NowMs = 2000;
  Runner.OnPercentChanged(&Task);  // with its counts
  NowMs = 2001;
  Runner.OnPercentChanged(&Task);  // within the second: nothing, counts neither
  Raise(tsScanSourceBegin);        // a state change brings the counts
  const size_t expected = 1 + 3 + 2;
  for (int i = 0; i < 500 && Controller.Messages().size() < expected; ++i) usleep(2000);
  usleep(20000);
  std::vector<std::string> got;
  for (const auto& m : Controller.Messages())
    got.push_back(std::to_string(m.Msg) + ":" + std::to_string(m.WParam) + "/" + std::to_string(m.LParam));
  const std::string progress = std::to_string(WM_RUN_PROGRESS) + ":";
  const std::string items = std::to_string(platform::WM_RUN_ITEMS) + ":4/10";
  const std::string bytes = std::to_string(platform::WM_RUN_BYTES) + ":5000/9000";
  ASSERT_EQ(got.size(), expected);
  EXPECT_EQ(got[0].rfind(progress, 0), 0u);
  EXPECT_EQ(got[1].rfind(progress, 0), 0u);
  EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()),
            std::vector<std::string>({items, bytes, items, bytes}));
}

TEST_F(TaskRunnerHandlers, NoWindowOrAnIdThatIsNoNumberPostsNothing) {
  NowMs = 5000;
  Runner.OnPercentChanged(&Task);  // MainFormHandle 0
  Runner.MainFormHandle = Controller.AppHandle();
  Task.PutRawID("abc");
  Runner.OnPercentChanged(&Task);
  Task.PutRawID("0007");
  NowMs = 5001;  // the failed attempt did not count as a sent message
  Runner.OnPercentChanged(&Task);
  for (int i = 0; i < 500 && Controller.Messages().empty(); ++i) usleep(2000);
  usleep(20000);
  EXPECT_EQ(Controller.Messages().size(), 1u);
  // The remote calls go on without a window.
  Runner.MainFormHandle = 0;
  Raise(tsScanSourceBegin);
  EXPECT_TRUE(Controller.WaitForCalls(2, 5000));
}

TEST_F(TaskRunnerHandlers, CheckForStopStopsARunningTaskWhenItsEventIsSignalled) {
  Task.SetID("9");  // event names of its own: tests run side by side
  Task.RunningMode = rmCommandLine;
  Raise(tsStarted);
  Task.PutCompleted(false);  // running
  Runner.CheckForStop();
  EXPECT_FALSE(Task.Breaked()) << "no signal, no stop";
  ASSERT_TRUE(platform::SignalStopEvent("0009stop"));
  Runner.CheckForStop();
  EXPECT_TRUE(Task.Breaked());
  EXPECT_EQ(Task.ErrorState, esUserBreaked);

  TStateTask done;  // a completed run ignores a late request
  done.SetID("10");
  TTaskRunner runner(FDir / "nobody-listens.sock");
  runner.Task = &done;
  done.Put(tsStarted);
  runner.OnTaskStatusChanged(&done);
  ASSERT_TRUE(platform::SignalStopEvent("0010stop"));
  runner.CheckForStop();
  EXPECT_FALSE(done.Breaked());
}
