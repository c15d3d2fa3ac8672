/*
 * Runs a command in a child process and measures it until the child exits. The child gets its own
 * process group, with stdout and stderr sent to the log file. The parent installs SIGINT, SIGTERM
 * and SIGHUP handlers that kill that group. It then loops every 10 ms, adding up the resident
 * memory of the whole process tree from /proc and waiting on a pidfd, or polling wait4 when no
 * pidfd is available. A close-on-exec pipe carries a failed exec's errno back. gCommandGroup is
 * shared with the signal handler and is non-zero only while a command runs.
 */
#include "bench/kit/ProcessMeter.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace benchkit {

namespace {

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The second statm field is the resident page count. An unreadable file, as for an exited process,
// counts as 0.
uint64_t RssKiB(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", pid);
  std::ifstream in(path);
  uint64_t size = 0, resident = 0;
  if (!(in >> size >> resident)) return 0;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

// Resident memory of pid and all its descendants (children of every thread).
uint64_t TreeRssKiB(pid_t pid, int depth = 0) {
  uint64_t total = RssKiB(pid);
  // Caps recursion depth at 32 levels below the command.
  if (depth > 32) return total;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task", pid);
  std::vector<pid_t> children;
  if (auto* dir = opendir(path)) {
    while (auto* e = readdir(dir)) {
      // Skips the . and .. entries.
      if (e->d_name[0] == '.') continue;
      std::string childrenPath = std::string(path) + "/" + e->d_name + "/children";
      std::ifstream in(childrenPath);
      pid_t child;
      while (in >> child) children.push_back(child);
    }
    closedir(dir);
  }
  for (pid_t c : children) total += TreeRssKiB(c, depth + 1);
  return total;
}

// The command runs in its own process group, so a signal meant for the meter would not
// reach it: the meter passes the end on, then ends itself.
volatile sig_atomic_t gCommandGroup = 0;

void KillCommandAndExit(int sig) {
  // A negative pid addresses the whole process group.
  if (gCommandGroup > 0) kill(-gCommandGroup, SIGKILL);
  // With the default restored, re-raising ends the meter by the same signal, so its own parent
  // sees the real cause.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

TMeasurement RunMeasured(const std::vector<std::string>& argv, double timeoutSeconds,
                         const std::string& logPath) {
  TMeasurement m;
  if (argv.empty()) {
    m.Error = "no command";
    return m;
  }
  std::vector<char*> args;
  // The pointers borrow argv's strings, which stay alive until the child has exec'd.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int out = open(logPath.empty() ? "/dev/null" : logPath.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    m.Error = "cannot open " + logPath + ": " + std::strerror(errno);
    return m;
  }
  int errorPipe[2];
  // On a successful exec, close-on-exec shuts the child's write end and the parent reads nothing.
  // A failed exec writes its errno into the pipe.
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    m.Error = std::string("pipe: ") + std::strerror(errno);
    close(out);
    return m;
  }

  const double start = Now();
  const pid_t pid = fork();
  if (pid < 0) {
    m.Error = std::string("fork: ") + std::strerror(errno);
    close(out);
    return m;
  }
  if (pid == 0) {
    setpgid(0, 0);
    // Kills the command if the meter's process dies first.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(out, 1);
    dup2(out, 2);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    execvp(args[0], args.data());
    // errno is saved before write can change it. _exit skips the atexit handlers and stdio buffers
    // inherited through fork.
    const int err = errno;
    (void)!write(errorPipe[1], &err, sizeof err);
    _exit(127);
  }
  setpgid(pid, pid);  // also from here, so the group exists before any kill
  gCommandGroup = pid;
  struct sigaction previous[3];
  const int passed[3] = {SIGINT, SIGTERM, SIGHUP};
  for (int k = 0; k < 3; ++k) {
    struct sigaction sa = {};
    sa.sa_handler = KillCommandAndExit;
    // Old handlers are kept so they can be restored after the command ends.
    sigaction(passed[k], &sa, &previous[k]);
  }
  close(out);
  // The parent must drop its write end, or the read below would block for ever after a successful
  // exec.
  close(errorPipe[1]);

  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  const double deadline = timeoutSeconds > 0 ? start + timeoutSeconds : 0;
  int status = 0;
  struct rusage ru = {};
  for (;;) {
    const uint64_t rss = TreeRssKiB(pid);
    if (rss > m.PeakRssKiB) m.PeakRssKiB = rss;
    struct pollfd p = {pidfd, POLLIN, 0};
    // The pidfd turns readable when the child exits. Without one, the loop sleeps 10 ms and then
    // polls wait4 with WNOHANG.
    const int ready = pidfd >= 0 ? poll(&p, 1, 10) : (usleep(10000), 0);
    if (ready > 0 || pidfd < 0) {
      // The child's usage includes every descendant it waited for.
      const pid_t done = wait4(pid, &status, pidfd >= 0 ? 0 : WNOHANG, &ru);
      if (done == pid) break;
    }
    // Kills the group only once; the loop keeps waiting until the leader is reaped.
    if (deadline > 0 && Now() > deadline && !m.TimedOut) {
      m.TimedOut = true;
      kill(-pid, SIGKILL);
    }
  }
  m.WallSeconds = Now() - start;
  if (pidfd >= 0) close(pidfd);
  if (m.TimedOut) kill(-pid, SIGKILL);  // descendants that outlived the leader
  for (int k = 0; k < 3; ++k) sigaction(passed[k], &previous[k], nullptr);
  gCommandGroup = 0;

  int execErrno = 0;
  // The child is reaped by now, so the read gets the errno only after a failed exec and 0 bytes
  // otherwise.
  if (read(errorPipe[0], &execErrno, sizeof execErrno) == sizeof execErrno)
    m.Error = "cannot run " + argv[0] + ": " + std::strerror(execErrno);
  close(errorPipe[0]);

  const uint64_t kernelPeak = static_cast<uint64_t>(ru.ru_maxrss);  // KiB on Linux
  if (kernelPeak > m.PeakRssKiB) m.PeakRssKiB = kernelPeak;
  m.CpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  // At most one of these holds; ExitCode keeps -1 when a signal ended the child.
  if (WIFEXITED(status)) m.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) m.Signal = WTERMSIG(status);
  return m;
}

}  // namespace benchkit
