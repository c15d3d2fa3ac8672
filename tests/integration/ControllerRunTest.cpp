// quillmere run, plan, history and log against the real brindle on a private world
// (TRunFixture): the exit status of each way a run ends, Ctrl+C in the middle of a run,
// the plain progress lines off a terminal and the redrawn line on a pseudo-terminal, a
// plan that changes nothing, and the run's row in the history.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/RunLock.h"
#include "tests/support/ErrorStateOrdinals.h"
#include "tests/support/RunFixture.h"

namespace {

// The exit statuses scripts rely on, written out so that a renumbering fails here.
constexpr int kExitOk = 0;
constexpr int kExitFilesFailed = 10;
constexpr int kExitStopped = 11;
constexpr int kExitConfigError = 12;
constexpr int kExitAlreadyRunning = 13;

const std::string kQuillmere = std::string(QM_BIN_DIR) + "/quillmere";

TRunResult Quillmere(TRunFixture& f, std::vector<std::string> args, bool asNobody = false) {
  args.insert(args.begin(), kQuillmere);
  return f.RunProgram(args, asNobody);
}

// The lines of `text` in order; true when `wanted` appear among them in that order.
bool InOrder(const std::string& text, const std::vector<std::string>& wanted) {
  size_t at = 0;
  for (const std::string& w : wanted) {
    at = text.find("\n" + w + "\n", at == 0 ? 0 : at);
    if (at == std::string::npos) return false;
    at += w.size() + 1;
  }
  return true;
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TEST(ControllerRun, ExitStatusTellsHowTheRunEnded) {
  struct Case {
    const char* name;
    std::function<void(TRunFixture&)> setUp;
    bool asNobody;
    int exitCode;
    int outcome;             // the activity file's, -1: no run recorded
    const char* stdoutText;  // the result line holds it
    const char* stderrText;  // one line on standard error holds it ("" = nothing on stderr)
  } cases[] = {
      {"success",
       [](TRunFixture& f) {
         f.WriteTask({});
         f.Build(f.Source(), "a.txt=A;sub/b.txt=B");
       },
       false, kExitOk, esNoError, "Completed successfully (3 of 3 files, 2 bytes of 2 bytes copied)", ""},
      {"a file that cannot be read",
       [](TRunFixture& f) {
         f.WriteTask({});
         f.Build(f.Source(), "secret.txt=S;ok.txt=OK");
         f.PrepareForNobody();
         TRunFixture::GiveToNobody(f.Source());
         TRunFixture::GiveToNobody(f.Target());
         ASSERT_EQ(chown((f.Source() + "/secret.txt").c_str(), 0, 0), 0);
         ASSERT_EQ(chmod((f.Source() + "/secret.txt").c_str(), 0600), 0);
       },
       true, kExitFilesFailed, esFilesFailed, "Some files could not be synchronized (2 of 2 files, 2 bytes of 3 bytes", ""},
      {"a source folder that does not exist",
       [](TRunFixture& f) {
         TRunTaskSettings s;
         s.FolderPairs = {{f.Dir() + "/missing/", f.Target() + "/"}};
         f.WriteTask(s);
       },
       false, kExitConfigError, esSourceFolderNotExists, "The source folder does not exist", ""},
  };
  for (const Case& c : cases) {
    TRunFixture f(BRINDLE_PATH);
    c.setUp(f);
    const TRunResult r = Quillmere(f, {"run", "0001"}, c.asNobody);
    EXPECT_EQ(r.ExitCode, c.exitCode) << c.name << "\n" << r.Out << r.Err;
    EXPECT_EQ(f.LastErrorState(), c.outcome) << c.name;
    EXPECT_NE(r.Out.find(c.stdoutText), std::string::npos) << c.name << "\n" << r.Out;
    EXPECT_EQ(r.Err, c.stderrText) << c.name;
  }
}

TEST(ControllerRun, ATaskThatRunsElsewhereIsLeftAlone) {
  TRunFixture f(BRINDLE_PATH);
  f.WriteTask({});
  f.Build(f.Source(), "a.txt=A");
  mkdir((f.ConfigDir() + "/Run").c_str(), 0700);
  platform::TRunLock other;  // what a running brindle holds
  ASSERT_TRUE(other.Acquire(f.ConfigDir() + "/Run/0001.lock"));
  const TRunResult r = Quillmere(f, {"run", "0001"});
  EXPECT_EQ(r.ExitCode, kExitAlreadyRunning) << r.Out << r.Err;
  EXPECT_EQ(CountOf(r.Err, "\n"), 1) << r.Err;
  EXPECT_NE(r.Err.find("already running"), std::string::npos) << r.Err;
  EXPECT_EQ(TRunFixture::Describe(f.Target()), "");
  EXPECT_EQ(f.LastErrorState(), -1);
}

// A task whose job before the run holds it at a known point until a stop ends the job;
// returns the quillmere run started on it, once the job runs.
pid_t StartHeldRun(TRunFixture& f) {
  const std::string job = f.Dir() + "/hold.sh";
  WriteTextFile(job, "#!/bin/sh\ntouch \"$1\"\nexec sleep 60\n");
  chmod(job.c_str(), 0755);
  const std::string marker = f.Dir() + "/job-started";
  TRunTaskSettings s;
  s.ExtraLines = {"JobCategory0=0", "JobType0=0", "JobExeName0=" + job, "JobParam0=" + marker,
                  "JobWait0=1", "JobTimeout0=120"};
  f.WriteTask(s);
  f.Build(f.Source(), "a.txt=A;sub/b.txt=B");
  const pid_t pid = f.StartProgram({kQuillmere, "run", "0001"});
  EXPECT_TRUE(TRunFixture::WaitUntil([&] { return access(marker.c_str(), F_OK) == 0 || f.Ended(pid); }, 60000));
  EXPECT_FALSE(f.Ended(pid)) << f.Wait(pid).Err;
  return pid;
}

// The held run after a stop request: stopped, reported, and waited for.
void ExpectStopped(TRunFixture& f, const TRunResult& r) {
  EXPECT_EQ(r.ExitCode, kExitStopped) << r.Out << r.Err;
  EXPECT_EQ(f.LastErrorState(), esUserBreaked);
  EXPECT_NE(r.Out.find("Cancelled by the user"), std::string::npos) << r.Out;
  EXPECT_FALSE(platform::IsRunLockHeld(f.ConfigDir() + "/Run/0001.lock"));
  EXPECT_NE(access(f.StopFile().c_str(), F_OK), 0) << "the run took its stop request";
  EXPECT_EQ(TRunFixture::Describe(f.Target()), "");
}

TEST(ControllerRun, CtrlCStopsTheRunAndWaitsForItsEnd) {
  TRunFixture f(BRINDLE_PATH);
  const pid_t pid = StartHeldRun(f);
  f.Kill(pid, SIGINT);
  const TRunResult r = f.Wait(pid);
  ExpectStopped(f, r);
  EXPECT_NE(r.Out.find("Stopping task 0001"), std::string::npos) << r.Out;
}

TEST(ControllerStop, StopsARunningTaskAndWaitsForItsEnd) {
  TRunFixture f(BRINDLE_PATH);
  f.WriteTask({});
  const TRunResult idle = Quillmere(f, {"stop", "0001"});
  EXPECT_NE(idle.ExitCode, kExitOk);
  EXPECT_NE(idle.Err.find("is not running"), std::string::npos) << idle.Err;
  const pid_t pid = StartHeldRun(f);
  const TRunResult stop = Quillmere(f, {"stop", "Run test"});
  EXPECT_EQ(stop.ExitCode, kExitOk) << stop.Err;
  EXPECT_NE(stop.Out.find("Stopped task 0001"), std::string::npos) << stop.Out;
  // Returned once the run had ended.
  EXPECT_FALSE(platform::IsRunLockHeld(f.ConfigDir() + "/Run/0001.lock"));
  ExpectStopped(f, f.Wait(pid));
}

TEST(ControllerPreview, OpensTheWindowAndClosesItOnCtrlC) {
  TRunFixture f(BRINDLE_PATH);
  f.WriteTask({});
  f.Build(f.Source(), "a.txt=A");
  const TRunResult noDisplay = Quillmere(f, {"preview", "0001"});
  EXPECT_NE(noDisplay.ExitCode, kExitOk);
  EXPECT_NE(noDisplay.Err.find("no display"), std::string::npos) << noDisplay.Err;
  f.ExtraEnvironment = {"QT_QPA_PLATFORM=offscreen",
                        std::string("LSAN_OPTIONS=suppressions=") + QM_SOURCE_DIR + "/tests/support/qt-lsan.supp"};
  const pid_t pid = f.StartProgram({kQuillmere, "preview", "0001"});
  ASSERT_TRUE(TRunFixture::WaitUntil([&] { return f.OutputSoFar(pid).find(" open") != std::string::npos || f.Ended(pid); }, 60000));
  ASSERT_FALSE(f.Ended(pid)) << f.Wait(pid).Err;
  f.Kill(pid, SIGINT);
  const TRunResult r = f.Wait(pid);
  EXPECT_EQ(r.ExitCode, kExitOk) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("Preview of task 0001 (\"Run test\") open"), std::string::npos) << r.Out;
  EXPECT_EQ(TRunFixture::Describe(f.Target()), "") << "a preview runs nothing by itself";
}

TEST(ControllerRun, OffATerminalEachStateIsOnePlainLine) {
  TRunFixture f(BRINDLE_PATH);
  f.WriteTask({});
  f.Build(f.Source(), "a.txt=A;sub/b.txt=B");
  const TRunResult r = Quillmere(f, {"run", "0001"});
  ASSERT_EQ(r.ExitCode, kExitOk) << r.Out << r.Err;
  EXPECT_EQ(r.Out.find('\r'), std::string::npos);
  EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);
  EXPECT_TRUE(InOrder("\n" + r.Out, {"Running task 0001 (\"Run test\")", "Starting", "Checking the settings",
                                     "Listing the source folders", "Listing the target folders", "Planning",
                                     "Copying", "Completed"}))
      << r.Out;
  EXPECT_EQ(CountOf(r.Out, "\nPlanning\n"), 1) << "a repeated state is one line\n" << r.Out;
  EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines("a.txt=A;sub/;sub/b.txt=B"));
}

// Runs quillmere on a pseudo-terminal of 100 columns; everything it wrote.
std::string RunOnTerminal(TRunFixture& f, const std::vector<std::string>& args, int& exitCode) {
  std::vector<std::string> argv{kQuillmere};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = f.Environment();
  std::vector<char*> a, e;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (auto& s : env) e.push_back(s.data());
  e.push_back(nullptr);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 100;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    execve(a[0], a.data(), e.data());
    _exit(127);
  }
  EXPECT_GT(pid, 0);
  std::string out;
  char buf[4096];
  while (true) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;  // EIO once the program has gone
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(ControllerRun, OnATerminalOneLineIsRedrawnInPlace) {
  TRunFixture f(BRINDLE_PATH);
  f.WriteTask({});
  f.Build(f.Source(), "a.txt=A;sub/b.txt=B");
  int exitCode = -1;
  const std::string out = RunOnTerminal(f, {"run", "0001"}, exitCode);
  EXPECT_EQ(exitCode, kExitOk) << out;
  // Each drawing returns to the start of the line and clears what an older one left.
  EXPECT_GE(CountOf(out, "\r"), 3) << out;
  EXPECT_NE(out.find("\rListing the source folders"), std::string::npos) << out;
  EXPECT_NE(out.find("\rCompleted  100%  3/3 files  2 bytes/2 bytes"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[K"), std::string::npos) << out;
  EXPECT_EQ(out.find("Waiting"), std::string::npos) << "a state without words shows as the one before\n" << out;
  // No state gets a line of its own: only the end moves on to the result line.
  EXPECT_EQ(out.find("\nPlanning"), std::string::npos) << out;
  EXPECT_NE(out.find("Run test: Completed successfully"), std::string::npos) << out;
}

TEST(ControllerPlan, ShowsWhatARunWouldDoAndChangesNothing) {
  TRunFixture f(BRINDLE_PATH);
  TRunTaskSettings s;
  s.SyncMethod = 1;  // update and delete: the plan has deletions too
  f.WriteTask(s);
  f.Build(f.Source(), "keep.txt=K;old.txt=O");
  ASSERT_EQ(f.Run().ExitCode, 0);  // a snapshot and a log exist from now on
  f.Build(f.Source(), "new.txt=N;dir/inner.txt=I");
  ASSERT_EQ(unlink((f.Source() + "/old.txt").c_str()), 0);
  auto state = [&] {
    return TRunFixture::Describe(f.Source()) + "|" + TRunFixture::Describe(f.Target()) + "|" +
           TRunFixture::Describe(f.ConfigDir() + "/Snapshot") + "|" + TRunFixture::Describe(f.ConfigDir() + "/Logs");
  };
  const std::string before = state();
  const TRunResult text = Quillmere(f, {"plan", "0001"});
  const TRunResult json = Quillmere(f, {"plan", "Run test", "--json"});
  EXPECT_EQ(state(), before);
  ASSERT_EQ(text.ExitCode, kExitOk) << text.Err;
  EXPECT_NE(text.Out.find("Plan of \"Run test\""), std::string::npos) << text.Out;
  for (const char* path : {"/new.txt", "/dir/inner.txt", "/old.txt"})
    EXPECT_NE(text.Out.find(f.Target() + path), std::string::npos) << path << "\n" << text.Out;
  EXPECT_EQ(text.Out.find("keep.txt"), std::string::npos) << text.Out;
  ASSERT_EQ(json.ExitCode, kExitOk) << json.Err;
  EXPECT_NE(json.Out.find("\"target\": \"" + f.Target() + "/old.txt\""), std::string::npos) << json.Out;
  EXPECT_NE(json.Out.find("\"folder\": true"), std::string::npos) << json.Out;
}

TEST(ControllerHistory, ShowsEachRunNewestFirst) {
  TRunFixture f(BRINDLE_PATH);
  f.WriteTask({});
  f.Build(f.Source(), "a.txt=A");
  ASSERT_EQ(Quillmere(f, {"run", "0001"}).ExitCode, kExitOk);
  ASSERT_EQ(rename(f.Source().c_str(), (f.Dir() + "/gone").c_str()), 0);
  ASSERT_EQ(Quillmere(f, {"run", "0001"}).ExitCode, kExitConfigError);
  const TRunResult text = Quillmere(f, {"history", "0001"});
  ASSERT_EQ(text.ExitCode, kExitOk) << text.Err;
  const size_t failed = text.Out.find("The source folder does not exist");
  const size_t done = text.Out.find("Completed successfully");
  ASSERT_NE(failed, std::string::npos) << text.Out;
  ASSERT_NE(done, std::string::npos) << text.Out;
  EXPECT_LT(failed, done) << text.Out;
  EXPECT_NE(text.Out.find("0001   Run test"), std::string::npos) << text.Out;
  const TRunResult json = Quillmere(f, {"history", "--json", "--limit", "1"});
  ASSERT_EQ(json.ExitCode, kExitOk) << json.Err;
  EXPECT_NE(json.Out.find("\"result\": \"The source folder does not exist\""), std::string::npos) << json.Out;
  EXPECT_EQ(json.Out.find("Completed successfully"), std::string::npos) << json.Out;
}

TEST(ControllerLog, PrintsTheTaskLogAsUtf8) {
  TRunFixture f(BRINDLE_PATH);
  f.WriteTask({});
  f.Build(f.Source(), "\xc3\xa9t\xc3\xa9.txt=E");
  const TRunResult none = Quillmere(f, {"log", "0001"});
  EXPECT_NE(none.ExitCode, kExitOk);
  EXPECT_NE(none.Err.find("no log yet"), std::string::npos) << none.Err;
  ASSERT_EQ(Quillmere(f, {"run", "0001"}).ExitCode, kExitOk);
  const TRunResult r = Quillmere(f, {"log", "0001"});
  ASSERT_EQ(r.ExitCode, kExitOk) << r.Err;
  std::string expected;  // the log as the fixture reads it, with plain line ends
  for (char c : f.LogText())
    if (c != '\r') expected += c;
  EXPECT_EQ(r.Out, expected);
  EXPECT_NE(r.Out.find("\xc3\xa9t\xc3\xa9.txt"), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find('\r'), std::string::npos);
}

}  // namespace
