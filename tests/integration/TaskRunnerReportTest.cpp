// What the controlling program hears from a real headless brindle run: the exact calls of
// its response service for a run, a failed configuration check, a stop and a command-line
// run, the schedule-log row, and a run that nobody (or a hung listener) listens to.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "libs/config/ScheduleLogDB.h"
#include "platform/ScheduleResponseClient.h"
#include "preview/TaskRunner.h"
#include "tests/support/FakeController.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TempDir.h"

using platform::TScheduleResponseOp;

namespace {

class TaskRunnerReport : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"home", "run", "tmp", "cwd", "src", "dst", "config"}) mkdir((FDir / d).c_str(), 0700);
    // The controller lives in the same private runtime folder as the brindle it hears.
    setenv("XDG_RUNTIME_DIR", (FDir / "run").c_str(), 1);
    WriteTextFile(FDir / "src/a.txt", "one");
    WriteTextFile(FDir / "src/dir/b.txt", "two");
  }
  void Listen(bool hang = false) {
    Controller = std::make_unique<TFakeController>(platform::ScheduleResponseSocketPath(), hang);
  }
  void WriteTask(const std::string& pairs) {
    WriteTextFile(FDir / "config/Task Groups/0001.task",
                  "[0001]\nName=Docs\nSyncMethod=0\nLogType=1\nThreadNumber=2\n" + pairs);
  }
  std::string Pair() { return "SourceFolder0=" + (FDir / "src/") + "\nTargetFolder0=" + (FDir / "dst/") + "\n"; }
  TProcessResult Brindle(int mode, const std::string& appHandle = "0") {
    const std::vector<std::string> env{"HOME=" + (FDir / "home"), "XDG_RUNTIME_DIR=" + (FDir / "run"),
                                       "TMPDIR=" + (FDir / "tmp"), "LANG=C",
                                       "QUILLMERE_CONFIG_DIR=" + (FDir / "config")};
    return RunProcess({BRINDLE_PATH, "/type=1", "/id=0001", "/mode=" + std::to_string(mode),
                       "/apphandle=" + appHandle},
                      env, FDir / "cwd");
  }
  // The calls in short: "R" for RefreshProgressStr, the state's number for TaskStateChanged;
  // planning's repeated tsBuildFileListBegin (one per progress step) counts once. Checks
  // every call's task id and mode on the way.
  std::vector<std::string> Sequence(int mode) {
    std::vector<std::string> out;
    std::string refresh;  // an "R" waiting for its state
    std::string lastState;
    for (const TRecordedCall& c : Controller->Calls()) {
      EXPECT_EQ(c.Args.at(0).Str, "0001");
      if (c.Op == TScheduleResponseOp::RefreshProgressStr) {
        EXPECT_TRUE(refresh.empty()) << "two refreshes in a row";
        refresh = "R";
        continue;
      }
      EXPECT_EQ(c.Op, TScheduleResponseOp::TaskStateChanged);
      EXPECT_EQ(c.Args.at(2).Int, mode);
      const std::string state = std::to_string(c.Args.at(1).Int);
      if (!(state == "9" && lastState == "9")) {
        if (!refresh.empty()) out.push_back(refresh);
        out.push_back(state);
      }
      refresh.clear();
      lastState = state;
    }
    EXPECT_TRUE(refresh.empty()) << "a refresh without its state";
    return out;
  }
  // Expands "13 1 2" to {"R","13","R","1","R","2"} (without the R's for mode 2).
  static std::vector<std::string> Expect(const std::string& states, int mode) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < states.size()) {
      size_t end = states.find(' ', at);
      if (end == std::string::npos) end = states.size();
      if (mode != 2) out.push_back("R");
      out.push_back(states.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
  // tbScheduleLog rows as "Desc|TaskName|TaskID".
  std::vector<std::string> Rows() {
    TSQLiteDatabase db;
    std::vector<std::string> rows;
    if (!db.Open(FDir / "config/Logs/ScheduleLog.db3")) return rows;
    auto select = db.Prepare("SELECT Timestamp, Desc, TaskName, TaskID FROM tbScheduleLog ORDER BY ID");
    while (select && select->Step()) {
      EXPECT_EQ(select->ColumnText(0).size(), std::string("2013-03-02 14:05").size()) << select->ColumnText(0);
      rows.push_back(select->ColumnText(1) + "|" + select->ColumnText(2) + "|" + select->ColumnText(3));
    }
    return rows;
  }

  TempDir FDir;
  std::unique_ptr<TFakeController> Controller;
};

const char* const kRunStates = "13 1 2 3 4 5 9 10 10 20 11 12 21 15 16 0";

}  // namespace

TEST_F(TaskRunnerReport, ARunReportsEveryStateInOrderAndLogsItsRow) {
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    Listen();
    WriteTask(Pair());
    const TProcessResult r = Brindle(mode, std::to_string(Controller->AppHandle()));
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadTextFile(FDir / "dst/dir/b.txt"), "two");
    EXPECT_EQ(Sequence(mode), Expect(kRunStates, mode));
    if (mode == 0) {
      // The completion text travels with tsBeforeCompleted.
      const auto calls = Controller->Calls();
      for (size_t i = 1; i < calls.size(); ++i) {
        if (calls[i].Op == TScheduleResponseOp::TaskStateChanged && calls[i].Args[1].Int == 15) {
          EXPECT_NE(calls[i - 1].Args[1].Str.find("Docs"), std::string::npos) << calls[i - 1].Args[1].Str;
        }
      }
    }
    // A short run posts no progress, or a few at most once a second, for task 1.
    for (const auto& m : Controller->Messages()) {
      EXPECT_EQ(m.Msg, WM_RUN_PROGRESS);
      EXPECT_EQ(m.WParam & 0xFFFF, 1);
    }
    EXPECT_TRUE(PathExists(FDir / "config/Logs/Docs.log"));
    Controller.reset();
  }
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "Completed successfully|Docs|0001");
}

TEST_F(TaskRunnerReport, AFailedConfigurationCheckStillCompletesAndLogsItsRow) {
  struct Case {
    const char* name;
    bool withPair;
    const char* result;
  } cases[] = {{"no folder pair", false, "The task has no folder pair to synchronize"},
               {"missing source", true, "The source folder does not exist"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Listen();
    WriteTask(c.withPair ? "SourceFolder0=" + (FDir / "nowhere/") + "\nTargetFolder0=" + (FDir / "dst/") + "\n"
                         : "");
    const TProcessResult r = Brindle(1);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(Sequence(1), Expect("13 1 2 15 16 0", 1));
    Controller.reset();
  }
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], std::string(cases[i].result) + "|Docs|0001");
}

TEST_F(TaskRunnerReport, AStopFileEndsTheRunWhichIsReportedAsStopped) {
  Listen();
  WriteTask(Pair());
  const std::string stopFile = FDir / "config/0001_STOP";
  // While brindle waits for the answer to tsScanSourceBegin, the controller asks for a stop
  // and answers once brindle has taken the request: the stop lands before any copying.
  Controller->SetOnCall([&](const TRecordedCall& call) {
    if (call.Op != TScheduleResponseOp::TaskStateChanged || call.Args[1].Int != 3) return;
    TFakeController::RequestStop(FDir / "config/", "0001");
    for (int i = 0; i < 200 && PathExists(stopFile); ++i) usleep(1000);
  });
  const TProcessResult r = Brindle(0);
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_FALSE(PathExists(stopFile)) << "a stop file is taken once";
  const auto seq = Sequence(0);
  const auto head = Expect("13 1 2 3", 0);
  ASSERT_GE(seq.size(), head.size() + 8);
  EXPECT_EQ(std::vector<std::string>(seq.begin(), seq.begin() + 8), head);
  EXPECT_EQ(std::count(seq.begin(), seq.end(), "14"), 1) << "tsStopping once";
  EXPECT_EQ(std::vector<std::string>(seq.end() - 6, seq.end()), Expect("15 16 0", 0));
  EXPECT_EQ(std::count(seq.begin(), seq.end(), "20"), 0) << "no copying began";
  EXPECT_FALSE(PathExists(FDir / "dst/a.txt"));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], "Cancelled by the user|Docs|0001");
}

TEST_F(TaskRunnerReport, WithoutAListenerTheRunCompletesAndLogsItsRow) {
  struct Case {
    const char* name;
    bool listen, hang;
    std::string appHandle;
  } cases[] = {{"nobody listens", false, false, "0"},
               {"the window is gone", false, false, "424242"},
               {"the listener hangs", true, true, "0"}};
  int runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.listen) Listen(c.hang);
    WriteTask(Pair());
    remove((FDir / "dst/a.txt").c_str());
    const auto start = std::chrono::steady_clock::now();
    const TProcessResult r = Brindle(1, c.appHandle);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(ReadTextFile(FDir / "dst/a.txt"), "one");
    EXPECT_EQ(Rows().size(), static_cast<size_t>(++runs));
    if (c.hang) {
      // Two unanswered calls are all a hung listener costs: far below one call per state.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
      EXPECT_GE(Controller->Calls().size(), 1u);
    }
    Controller.reset();
  }
}
