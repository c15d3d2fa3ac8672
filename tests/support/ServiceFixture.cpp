/*
 * Builds and drives a private world for the schedule service in tests. The constructor lays out
 * the folders inside one temp folder, and the writers put task and schedule files into config/ by
 * writing a sibling and renaming it. Start launches a program with this world's environment and
 * gives each start a number n; its standard output and error go to out/n.out and out/n.err.
 * FStartOf maps the pid to n so that Journal, Output and CountLines can find those files later.
 * Wait and Stop reap processes by polling, and the destructor kills and reaps every recorded
 * process that still exists.
 */
#include "tests/support/ServiceFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "libs/config/IniDocument.h"
#include "tests/support/ProcessRunner.h"

namespace {

// Turns a failed set-up step into std::runtime_error with a "service fixture:" prefix, so the test
// fails with the reason.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("service fixture: " + what);
}

// Maps a waitpid status to one number: the exit code, or 128 plus the signal for a process ended
// by a signal (SIGTERM gives 143), else -1.
int ExitOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

TServiceFixture::TServiceFixture(std::string corvalePath) : FCorvale(std::move(corvalePath)) {
  // "config/Task Groups" and "config/Schedule" must exist before WriteTask and WriteSchedule
  // rename files into them.
  for (const char* d : {"config/Task Groups", "config/Schedule", "run", "home", "data", "tmp", "out"}) {
    std::error_code ec;
    std::filesystem::create_directories(FTmp / d, ec);
    Check(!ec, std::string("cannot create ") + d);
  }
  // Owner-only access, as an XDG runtime folder is expected to have.
  chmod((FTmp / "run").c_str(), 0700);
}

TServiceFixture::~TServiceFixture() {
  for (const auto& [pid, n] : FStartOf) {
    // Signal 0 only probes whether the pid still exists, and pids not found are skipped; a zombie
    // still exists, so it is killed and then reaped by waitpid.
    if (kill(pid, 0) != 0) continue;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
}

void TServiceFixture::WriteTask(const std::string& id, const std::string& name, const std::string& source,
                                const std::string& target, const std::vector<std::string>& extra) {
  // The section is named after the id and SyncMethod is fixed at 0; the `extra` lines come after
  // all fixed keys.
  std::string text = "[" + id + "]\nID=" + id + "\nName=" + name + "\nSyncMethod=0\n";
  text += "SourceFolder0=" + source + "\nTargetFolder0=" + target + "\n";
  // Fixture files are new; hidden files are ordinary ones here.
  text += "DaysOlder=0\nExcludeHidden=0\nExcludeSystem=1\n";
  for (const auto& line : extra) text += line + "\n";
  const std::string path = ConfigDir() + "/Task Groups/" + id + ".task";
  // Writing a ".tmp" sibling and renaming it in the same folder replaces the file in one step, so
  // a concurrent reader sees either the old file or the complete new one.
  WriteTextFile(path + ".tmp", text);
  Check(rename((path + ".tmp").c_str(), path.c_str()) == 0, "rename " + path);
}

void TServiceFixture::WriteSchedule(const std::string& id, const std::string& text) {
  const std::string path = ConfigDir() + "/Schedule/" + id;
  WriteTextFile(path + ".tmp", text);
  Check(rename((path + ".tmp").c_str(), path.c_str()) == 0, "rename " + path);
}

std::string TServiceFixture::ScheduleText(const std::vector<std::string>& keys,
                                          const std::vector<std::string>& miscOpts) {
  // A fixed item section header, so every schedule built here has exactly this one item section.
  std::string text = "[{6F1A5C2E-0000-4000-8000-000000000001}]\n";
  for (const auto& k : keys) text += k + "\n";
  if (!miscOpts.empty()) {
    text += "[MiscOpts]\n";
    for (const auto& k : miscOpts) text += k + "\n";
  }
  return text;
}

std::string TServiceFixture::TimeOfDay(int hour, int minute) {
  char buf[32];
  // Minutes since midnight over the 1440 minutes of a day: 6:30 gives 390/1440, printed as
  // 0.270833333333333 by %.15g, and 12:00 gives 0.5.
  std::snprintf(buf, sizeof buf, "%.15g", (hour * 60 + minute) / 1440.0);
  return buf;
}

std::vector<std::string> TServiceFixture::Environment() const {
  // A fixed PATH and LANG keep runs independent of the caller's shell; the sanitizer options make
  // a leak or undefined behaviour end the process with an error.
  return {"HOME=" + (FTmp / "home"),       "XDG_RUNTIME_DIR=" + (FTmp / "run"),
          "XDG_DATA_HOME=" + (FTmp / "data"), "TMPDIR=" + (FTmp / "tmp"),
          "LANG=C",                         "PATH=/usr/bin:/bin",
          "QUILLMERE_CONFIG_DIR=" + ConfigDir(),
          "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1",
          "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"};
}

pid_t TServiceFixture::Start(const std::vector<std::string>& extraEnv, const std::vector<std::string>& extraArgs,
                             const std::string& program) {
  // The counter starts at 1, so the first start writes out/1.out and out/1.err.
  const int n = ++FStarts;
  const std::string out = FTmp / ("out/" + std::to_string(n) + ".out");
  const std::string err = FTmp / ("out/" + std::to_string(n) + ".err");
  std::vector<std::string> argv{program.empty() ? FCorvale : program};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  std::vector<std::string> env = Environment();
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  // Never the machine's own system bus: a test must not reach a real systemd or logind
  // (install units, take locks, power off). Tests that want a bus pass their own.
  const bool ownBus = std::any_of(extraEnv.begin(), extraEnv.end(), [](const std::string& e) {
    return e.rfind("DBUS_SYSTEM_BUS_ADDRESS=", 0) == 0;
  });
  // Points at a socket path in run/ that the fixture never creates, so a bus connection fails
  // instead of reaching the machine's bus.
  if (!ownBus) env.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (FTmp / "run/no-system-bus"));
  const pid_t pid = StartProcess(argv, env, out, err, FTmp / "home");
  // Only pids recorded here are known to Journal, Output and the destructor.
  FStartOf[pid] = n;
  return pid;
}

std::string TServiceFixture::Journal(pid_t pid) const {
  auto it = FStartOf.find(pid);
  // An unknown pid gives "" without touching any file.
  return it == FStartOf.end() ? std::string() : ReadTextFile(FTmp / ("out/" + std::to_string(it->second) + ".err"));
}

std::string TServiceFixture::Output(pid_t pid) const {
  auto it = FStartOf.find(pid);
  return it == FStartOf.end() ? std::string() : ReadTextFile(FTmp / ("out/" + std::to_string(it->second) + ".out"));
}

int TServiceFixture::CountLines(pid_t pid, const std::string& text) const {
  const std::string journal = Journal(pid);
  int count = 0;
  size_t start = 0;
  // Counts complete lines only, and each matching line once: for "a x\nb x" and text "x" the
  // result is 1, since the second line has no newline yet.
  while (start < journal.size()) {
    size_t end = journal.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    if (journal.substr(start, end - start).find(text) != std::string::npos) ++count;
    start = end + 1;
  }
  return count;
}

bool TServiceFixture::WaitForLines(pid_t pid, const std::string& text, int count, int timeoutMs) const {
  // Re-reads the journal file on each poll until the count is reached or the time runs out.
  return WaitUntil([&] { return CountLines(pid, text) >= count; }, timeoutMs);
}

int TServiceFixture::Wait(pid_t pid, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    // WNOHANG keeps each check non-blocking so the deadline can be honoured between 5 ms sleeps.
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return ExitOf(status);
    // waitpid fails for a pid that is not an unreaped child of this process, for example one
    // already reaped by an earlier Wait.
    if (r < 0) return -1;
    // On time-out the process is left running and unreaped, so a later Wait or the destructor can
    // still end it.
    if (std::chrono::steady_clock::now() >= end) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int TServiceFixture::Stop(pid_t pid, int timeoutMs) {
  // SIGTERM asks for an orderly end; the result is Wait's: the exit code, 128 plus a signal, -1 or
  // -2.
  kill(pid, SIGTERM);
  return Wait(pid, timeoutMs);
}

std::string TServiceFixture::StateValue(const std::string& id, const std::string& key) const {
  TIniDocument doc;
  // The state file is parsed afresh on every call, so the value reflects what the service last
  // wrote.
  doc.Parse(ReadTextFile(ConfigDir() + "/ServiceState.ini"));
  const std::optional<std::string_view> v = doc.Find(id, key);
  return v ? std::string(*v) : std::string();
}

// The condition is checked first, so one that already holds returns true without sleeping; after
// that it is polled every 5 ms until the deadline.
bool TServiceFixture::WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
