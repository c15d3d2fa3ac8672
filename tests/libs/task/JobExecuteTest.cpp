// Jobs of a task running real programs: small scripts written by each test record
// their arguments and folder, sleep past their timeout or ignore SIGTERM; the
// close-applications job closes real processes the test started; the run-tasks job
// starts the real brindle.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <optional>
#include <thread>

#include "libs/base/MainThread.h"
#include "libs/base/StrUtils.h"
#include "libs/res/Res.h"
#include "libs/config/Debug.h"
#include "libs/res/ResFormat.h"
#include "libs/task/Task.h"
#include "libs/task/TaskGroup.h"
#include "platform/Spawn.h"
#include "tests/libs/task/TaskTestConfig.h"
#include "tests/support/RunFixture.h"

namespace {

bool ProcessGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Waits (event-driven) until a process that is not our child has ended.
bool WaitGone(pid_t pid, int timeoutMs) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return ProcessGone(pid);
  pollfd p{fd, POLLIN, 0};
  const bool ended = poll(&p, 1, timeoutMs) > 0;
  close(fd);
  return ended;
}

pid_t ReadPid(const std::string& path) {
  const std::string text = ReadTextFile(path);
  return text.empty() ? 0 : static_cast<pid_t>(std::atoi(text.c_str()));
}

class Jobs : public TaskTestConfig {
 protected:
  void SetUp() override {
    TaskTestConfig::SetUp();
    MainThread::SetCurrentAsMain();
    Task.SetID("7");
    Task.Name = "Main task";
  }
  void TearDown() override {
    for (pid_t pid : FChildren) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    TDebug::FreeInstance();
    TaskTestConfig::TearDown();
  }

  // An executable script in the test folder.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = FDir / name;
    WriteTextFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  TAdditionalJob& Add(TAdditionalJobList& list, TAdditionalJobType type, const std::string& exe,
                      const std::string& param = "") {
    list.push_back(CreateAdditionalJob(type));
    list.back()->ExeName = exe;
    list.back()->Param = param;
    return *list.back();
  }
  // A process the test starts and reaps itself.
  pid_t Start(const std::vector<std::string>& argv) {
    pid_t pid = 0;
    EXPECT_EQ(platform::SpawnProcess(argv, {}, pid), 0);
    FChildren.push_back(pid);
    return pid;
  }
  bool ChildEnded(pid_t pid, int timeoutMs) {
    int code = 0;
    return platform::WaitForProcess(pid, timeoutMs, code);
  }
  // A copy of the sleep program under another name (its executable's name is that name).
  std::string SleepCopy(const std::string& name) {
    const std::string path = FDir / name;
    std::filesystem::copy_file("/bin/sleep", path);
    chmod(path.c_str(), 0755);
    return path;
  }
  // A waited job (kill action) whose program writes its pid to FDir/pid and sleeps a minute.
  TAdditionalJob& AddSleeper(TAdditionalJobList& list) {
    const std::string sleeper = Script("sleeper.sh", "echo $$ > '" + FDir / "pid.tmp" + "'\nmv '" + FDir / "pid.tmp" +
                                                         "' '" + FDir / "pid" + "'\nexec sleep 60\n");
    TAdditionalJob& job = Add(list, jtRunProgram, sleeper);
    job.Wait = true;
    job.Timeout = 120;
    job.TimeoutAction = taKill;
    return job;
  }
  // A waited job whose program creates FDir/ran.
  void AddRecorder(TAdditionalJobList& list) {
    Add(list, jtRunProgram, Script("record.sh", "echo ran > '" + FDir / "ran" + "'\n")).Wait = true;
  }
  std::string Infos() const {
    std::string s;
    for (const auto& line : Task.AdditionalInfos) s += line + "\n";
    return s;
  }

  TTask Task;
  std::vector<pid_t> FChildren;
};

}  // namespace

TEST_F(Jobs, ProgramGetsItsWordsLiterallyInItsWorkingFolder) {
  const std::string record = Script("record.sh", "pwd > '" + FDir / "cwd" + "'\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" +
                                                     FDir / "args" + "'\n");
  mkdir((FDir / "work dir").c_str(), 0755);
  setenv("QM_JOB_TEST", "a b", 1);
  TAdditionalJob& job = Add(Task.JobsBeforeRun, jtRunProgram, record,
                            "one \"two words\" 'it''s' $HOME \\* `id` pre%QM_JOB_TEST%post \"\" %SOURCE%");
  job.WorkingDir = FDir / "work dir";
  job.Wait = true;
  Task.ExecuteJobBeforeRun();
  unsetenv("QM_JOB_TEST");
  EXPECT_EQ(Infos(), "");
  EXPECT_EQ(ReadTextFile(FDir / "args"),
            "[one]\n[two words]\n[its]\n[$HOME]\n[*]\n[`id`]\n[prea bpost]\n[]\n[%SOURCE%]\n");
  EXPECT_EQ(ReadTextFile(FDir / "cwd"), FDir / "work dir\n");
  EXPECT_EQ(job.ActualParam, job.Param);
  EXPECT_EQ(Task.StateDesc, job.Desc());
  EXPECT_FALSE(Task.States.Contains(tsExecuteJob));
}

TEST_F(Jobs, RealtimeParametersTakeTheItemsPathsAsWholeWords) {
  const std::string record = Script("record.sh", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + FDir / "args" + "'\n");
  TAdditionalJob& job = Add(Task.JobsBeforeRealtime, jtRunProgram, record, "%source% -x \"to=%TARGET%\"");
  job.Wait = true;
  TJobItemPaths item{"/data/My Photos/%HOME% it's.jpg", "/backup/a;b $(id).jpg"};
  job.ActualParam = job.Param;
  job.Execute(Task, &item);
  EXPECT_EQ(ReadTextFile(FDir / "args"), "[/data/My Photos/%HOME% it's.jpg]\n[-x]\n[to=/backup/a;b $(id).jpg]\n");
}

TEST_F(Jobs, ProgramsThatCannotStartAreOneLineEachAndTheListGoesOn) {
  const std::string record = Script("record.sh", "echo ran > '" + FDir / "ran" + "'\n");
  struct Case {
    std::string exe, param, workDir, reason;
  } cases[] = {
      {"/no/such/program", "", "", "No such file or directory: /no/such/program"},
      {"no-such-program-qm", "", "", "No such file or directory: no-such-program-qm"},
      {"", "", "", ResString("JobNoProgram")},
      {record, "a \"b c", "", ResFormat("JobBadParameters", {"double quotation mark at position 3 is not closed"})},
      {record, "it's", "", ResFormat("JobBadParameters", {"single quotation mark at position 3 is not closed"})},
      {record, "", FDir / "missing", "No such file or directory: " + FDir / "missing"},
  };
  for (const Case& c : cases) {
    Task.JobsBeforeRun.clear();
    Task.AdditionalInfos.clear();
    std::filesystem::remove(FDir / "ran");
    TAdditionalJob& bad = Add(Task.JobsBeforeRun, jtRunProgram, c.exe, c.param);
    bad.WorkingDir = c.workDir;
    bad.Wait = true;
    Add(Task.JobsBeforeRun, jtRunProgram, record).Wait = true;
    Task.ExecuteJobBeforeRun();
    EXPECT_EQ(Infos(), ResFormat("ActionFailed", {bad.Desc(), c.reason}) + "\n") << c.exe << " " << c.param;
    // The broken job started nothing; the next one ran.
    EXPECT_EQ(ReadTextFile(FDir / "ran"), "ran\n") << c.exe;
  }
}

// Processes whose command line holds `marker` (the processes of one test program).
std::vector<pid_t> ProcessesWith(const std::string& marker) {
  std::vector<pid_t> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = ReadTextFile(e.path().string() + "/cmdline");
    for (char& c : cmdline)
      if (c == '\0') c = ' ';
    const std::string stat = ReadTextFile(e.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    if (cmdline.find(marker) != std::string::npos) found.push_back(std::atoi(name.c_str()));
  }
  return found;
}

// A program that outlives its wait: the kill action ends its whole process group (a
// timeout of 0 or below means "do not wait"); the ignore action leaves it running.
TEST_F(Jobs, TimeoutActions) {
  // The program and the child it starts both carry the marker in their command lines.
  const std::string sleeper = Script("sleeper.sh", "/bin/sh -c 'sleep 30; : $1' \"$1\" &\nsleep 30\n");
  struct Case {
    int timeout;
    TTimeoutAction action;
    bool killed;
  } cases[] = {{0, taKill, true}, {-5, taKill, true}, {1, taKill, true}, {0, taIgnore, false}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string marker = "qm-timeout-marker-" + std::to_string(getpid()) + "-" + std::to_string(++n);
    Task.JobsBeforeRun.clear();
    TAdditionalJob& job = Add(Task.JobsBeforeRun, jtRunProgram, sleeper, marker);
    job.Wait = true;
    job.Timeout = c.timeout;
    job.TimeoutAction = c.action;
    const auto start = std::chrono::steady_clock::now();
    Task.ExecuteJobBeforeRun();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    if (c.killed) {
      EXPECT_TRUE(TRunFixture::WaitUntil([&] { return ProcessesWith(marker).empty(); }, 20000)) << c.timeout;
    } else {
      ASSERT_TRUE(TRunFixture::WaitUntil([&] { return ProcessesWith(marker).size() == 2; }, 20000));
      for (pid_t pid : ProcessesWith(marker)) kill(-pid, SIGKILL);  // its group: the sleeps too
    }
    EXPECT_EQ(Infos(), "");
  }
  // Ended in time: nothing to do.
  Task.JobsBeforeRun.clear();
  TAdditionalJob& quick = Add(Task.JobsBeforeRun, jtRunProgram, "/bin/true");
  quick.Wait = true;
  quick.Timeout = 30;
  quick.TimeoutAction = taKill;
  Task.ExecuteJobBeforeRun();
  EXPECT_EQ(Infos(), "");
}

TEST_F(Jobs, HiddenProgramHasNoTerminalAndWritesToTheDebugTrace) {
  WriteTextFile(Config()->DebugFolder() + "debug.txt", "");
  TDebug::GetInstance()->SetDebugFile("debug.txt");
  ASSERT_TRUE(TDebug::GetInstance()->DebugMode());
  const std::string hidden = Script("hidden.sh", "cat /proc/$$/stat > '" + FDir / "stat" + "'\necho $$ > '" + FDir / "pid" +
                                                     "'\necho 'hello from the job'\necho 'to stderr' >&2\nprintf 'no line end'\n");
  TAdditionalJob& job = Add(Task.JobsBeforeRun, jtRunProgram, hidden);
  job.Hide = true;
  job.Wait = true;
  Task.ExecuteJobBeforeRun();
  std::istringstream stat(ReadTextFile(FDir / "stat"));
  std::string pid, comm, state, ppid, pgrp, session, tty;
  stat >> pid >> comm >> state >> ppid >> pgrp >> session >> tty;
  EXPECT_EQ(session, pid);  // leads its own session
  EXPECT_EQ(tty, "0");      // without a controlling terminal
  auto traced = [](const std::string& text) {
    for (const std::string& line : TDebug::GetInstance()->Lines())
      if (line.size() > text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) return true;
    return false;
  };
  EXPECT_TRUE(TRunFixture::WaitUntil([&] { return traced(hidden + ": no line end"); }, 20000));
  EXPECT_TRUE(traced(hidden + ": hello from the job"));
  EXPECT_TRUE(traced(hidden + ": to stderr"));
}

// A stop request ends the wait of a running job (the kill action ends the program),
// and the jobs after it in the list do not start; the next run's Reset clears the stop.
TEST_F(Jobs, StopEndsTheWaitAndHoldsBackTheRest) {
  AddSleeper(Task.JobsBeforeRun);
  AddRecorder(Task.JobsBeforeRun);
  std::thread check([&] { Task.ExecuteJobBeforeRun(); });
  ASSERT_TRUE(TRunFixture::WaitUntil([&] { return PathExists(FDir / "pid"); }, 20000));
  const auto start = std::chrono::steady_clock::now();
  Task.StopJobs();
  check.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_TRUE(WaitGone(ReadPid(FDir / "pid"), 20000));
  EXPECT_FALSE(PathExists(FDir / "ran"));
  EXPECT_FALSE(Task.States.Contains(tsStoppingJob));

  Task.Reset(rtRun);
  std::filesystem::remove(FDir / "pid");
  Task.JobsBeforeRun.erase(Task.JobsBeforeRun.begin());
  Task.ExecuteJobBeforeRun();
  EXPECT_TRUE(PathExists(FDir / "ran"));
}

// An after-run job that waits is stopped too; the clean-up jobs after it still run.
TEST_F(Jobs, StopEndsARunningAfterRunJobOnly) {
  AddSleeper(Task.JobsAfterRun);
  AddRecorder(Task.JobsAfterRun);
  std::thread check([&] { Task.ExecuteJobAfterRun(); });
  ASSERT_TRUE(TRunFixture::WaitUntil([&] { return PathExists(FDir / "pid"); }, 20000));
  Task.StopJobs();
  check.join();
  EXPECT_TRUE(WaitGone(ReadPid(FDir / "pid"), 20000));
  EXPECT_TRUE(PathExists(FDir / "ran"));
}

TEST_F(Jobs, DisabledJobIsSkippedAndCustomDescriptionShown) {
  TAdditionalJob& off = Add(Task.JobsAfterRun, jtRunProgram, "/no/such/program");
  off.Enabled = false;
  Task.StateDesc = "before";
  Task.ExecuteJobAfterRun();
  EXPECT_EQ(Task.StateDesc, "before");
  EXPECT_EQ(Infos(), "");
  TAdditionalJob& on = Add(Task.JobsAfterRun, jtRunProgram, "/bin/true");
  on.CustomDesc = "Tidy up";
  Task.ExecuteJobAfterRun();
  EXPECT_EQ(Task.StateDesc, "Tidy up");
}

TEST_F(Jobs, CloseApplicationsByName) {
  const std::string name = "qmsleep" + std::to_string(getpid() % 100000);
  const std::string sleepCopy = SleepCopy(name);
  // Ignores the polite request; its kernel name is the script's file name.
  const std::string stubbornName = "qmstub" + std::to_string(getpid() % 100000);
  const std::string stubborn = Script(stubbornName, "trap '' TERM\nwhile :; do sleep 1; done\n");
  struct Case {
    bool wait;
    TTimeoutAction action;
    bool stubbornEnds;
  } cases[] = {{true, taIgnore, false}, {false, taKill, false}, {true, taKill, true}};
  for (const Case& c : cases) {
    Task.JobsBeforeRun.clear();
    Task.AdditionalInfos.clear();
    const pid_t polite = Start({sleepCopy, "60"});
    const pid_t stub = Start({stubborn});
    ASSERT_TRUE(TRunFixture::WaitUntil([&] { return ReadTextFile("/proc/" + std::to_string(stub) + "/comm") == stubbornName + "\n"; }, 20000));
    // Case and a ".exe" ending do not matter; the folder part of a name is ignored.
    TAdditionalJob& job = Add(Task.JobsBeforeRun, jtCloseApp, " " + name + " ; /usr/bin/" + UpperCase(stubbornName) + ".exe;");
    job.Wait = c.wait;
    job.Timeout = 1;
    job.TimeoutAction = c.action;
    Task.ExecuteJobBeforeRun();
    EXPECT_TRUE(ChildEnded(polite, 20000));
    EXPECT_EQ(ChildEnded(stub, c.stubbornEnds ? 20000 : 0), c.stubbornEnds);
    EXPECT_EQ(Infos(), c.stubbornEnds ? "" : ResFormat("UnableCloseAllProcess", {job.Desc()}) + "\n");
    kill(stub, SIGKILL);
  }
}

TEST_F(Jobs, CloseApplicationsNeverClosesThisProcessOrBrindle) {
  const pid_t brindle = Start({SleepCopy("brindle"), "60"});
  ASSERT_TRUE(TRunFixture::WaitUntil([&] { return ReadTextFile("/proc/" + std::to_string(brindle) + "/comm") == "brindle\n"; }, 20000));
  // This process is named by a name only it has: the test binary's own name would also
  // match the test binaries of other builds running on the machine, which are not
  // protected and would be closed.
  char ownName[16] = {};
  prctl(PR_GET_NAME, ownName);
  const std::string self = "qmself" + std::to_string(getpid() % 100000);
  ASSERT_EQ(prctl(PR_SET_NAME, self.c_str()), 0);
  TAdditionalJob& job = Add(Task.JobsBeforeRun, jtCloseApp, self + ";brindle");
  job.Wait = true;
  job.Timeout = 0;
  job.TimeoutAction = taKill;
  Task.ExecuteJobBeforeRun();
  prctl(PR_SET_NAME, ownName);
  EXPECT_FALSE(ChildEnded(brindle, 0));
  EXPECT_EQ(Infos(), ResFormat("CloseAppRefused", {job.Desc(), "brindle"}) + "\n" +
                         ResFormat("CloseAppRefused", {job.Desc(), LowerCase(self)}) + "\n");
}

namespace {

class RunTasks : public Jobs {
 protected:
  // The brindle processes started here find this test's configuration, and keep their
  // runtime and data folders inside the test's folder.
  void SetUp() override {
    Jobs::SetUp();
    ASSERT_TRUE(Task.Save()) << Task.SaveError();
    for (const char* var : {"QUILLMERE_CONFIG_DIR", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"}) {
      const char* old = std::getenv(var);
      FSavedEnv.emplace_back(var, old ? std::optional<std::string>(old) : std::nullopt);
    }
    mkdir((FDir / "run").c_str(), 0700);
    setenv("QUILLMERE_CONFIG_DIR", Config()->ConfigFolder().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (FDir / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (FDir / "data").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [var, value] : FSavedEnv) {
      if (value) setenv(var.c_str(), value->c_str(), 1);
      else unsetenv(var.c_str());
    }
    Jobs::TearDown();
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> FSavedEnv;

  // A saved task of the group copying From -> To, with before-run jobs running `runs`.
  void GroupTask(const std::string& id, const std::string& name, const std::string& runs) {
    TTask t;
    t.SetID(id);
    t.Name = name;
    t.LogFile.LogType = ltNoLog;
    const std::string from = FDir / (id + "-from"), to = FDir / (id + "-to");
    mkdir(from.c_str(), 0755);
    mkdir(to.c_str(), 0755);
    WriteTextFile(from + "/file.txt", name);
    t.TaskFolder.SourceFolder().push_back(from + "/");
    t.TaskFolder.TargetFolder().push_back(to + "/");
    if (!runs.empty()) Add(t.JobsBeforeRun, jtRunTask, runs);
    ASSERT_TRUE(t.Save()) << t.SaveError();
  }
  void Reload() { GetTaskGroup()->Load(); }
};

}  // namespace

TEST_F(RunTasks, ItselfAndCyclesAreRefused) {
  GroupTask("0008", "Eight", "Nine");
  GroupTask("0009", "Nine", "7");  // leads back to the main task
  GroupTask("0010", "Ten", "Ten");  // runs itself, but not the main task
  Reload();
  TAdditionalJob& job = Add(Task.JobsBeforeRun, jtRunTask, "Main task; 0007 ;Eight;nine;no such task");
  Task.Reset(rtRun);
  Task.ExecuteJobBeforeRun();
  EXPECT_EQ(Infos(), ResFormat("RunTaskSelf", {job.Desc(), "Main task"}) + "\n" +
                         ResFormat("RunTaskSelf", {job.Desc(), "0007"}) + "\n" +
                         ResFormat("RunTaskCycle", {job.Desc(), "Eight"}) + "\n" +
                         ResFormat("RunTaskCycle", {job.Desc(), "Nine"}) + "\n");
  EXPECT_FALSE(PathExists(FDir / "0008-to/file.txt"));
}

TEST_F(RunTasks, PreviewStartsNothing) {
  GroupTask("0008", "Eight", "");
  Reload();
  Add(Task.JobsBeforeRun, jtRunTask, "Eight");
  Task.Reset(rtPreview);
  Task.ExecuteJobBeforeRun();
  EXPECT_EQ(Infos(), "");
  EXPECT_FALSE(PathExists(FDir / "0008-to/file.txt"));
}

// The named tasks run one after another in real brindle processes, each waited for.
TEST_F(RunTasks, TasksRunInBrindleOneAfterAnother) {
  GroupTask("0008", "Eight", "");
  GroupTask("0010", "Ten", "Ten");  // its own job refuses to run itself; the task still runs
  Reload();
  Add(Task.JobsAfterRun, jtRunTask, "eight;10");
  std::vector<int> seen;
  Task.Reset(rtRun);  // clears subscriptions, so the recorder comes after it
  Task.Notifier.Add("OnTaskStatusChanged").Add([&](void*) {
    if (Task.TaskStatus() == tsExecuteJob) seen.push_back(1);
  });
  Task.ExecuteJobAfterRun();
  EXPECT_EQ(Infos(), "");
  EXPECT_EQ(ReadTextFile(FDir / "0008-to/file.txt"), "Eight");
  EXPECT_EQ(ReadTextFile(FDir / "0010-to/file.txt"), "Ten");
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(Task.StateDesc, ResFormat("RunningTask", {"Ten"}));
}

// A stop of the main task stops the task that its job runs (through that task's stop
// request) and the names after it are not started.
TEST_F(RunTasks, StopReachesTheRunningTask) {
  GroupTask("0008", "Eight", "");
  {
    TTask eight;
    eight.SetID("8");
    ASSERT_TRUE(eight.Load());
    AddSleeper(eight.JobsBeforeRun);
    ASSERT_TRUE(eight.Save());
  }
  GroupTask("0009", "Nine", "");
  Reload();
  Add(Task.JobsBeforeRun, jtRunTask, "Eight;Nine");
  Task.Reset(rtRun);
  std::thread check([&] { Task.ExecuteJobBeforeRun(); });
  const bool started = TRunFixture::WaitUntil([&] { return PathExists(FDir / "pid"); }, 60000);
  Task.StopJobs();
  check.join();
  ASSERT_TRUE(started);
  EXPECT_TRUE(WaitGone(ReadPid(FDir / "pid"), 20000));
  EXPECT_FALSE(PathExists(FDir / "0008-to/file.txt"));  // stopped before its listing
  EXPECT_FALSE(PathExists(FDir / "0009-to/file.txt"));  // never started
}
