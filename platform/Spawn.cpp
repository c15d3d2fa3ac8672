#include "platform/Spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace platform {

namespace {

std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> ptrs;
  ptrs.reserve(argv.size() + 1);
  for (const std::string& a : argv) ptrs.push_back(const_cast<char*>(a.c_str()));
  ptrs.push_back(nullptr);
  return ptrs;
}

// Closes whatever it holds when it goes out of scope.
struct TFd {
  int Fd = -1;
  ~TFd() { Reset(); }
  void Reset() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
};

struct TSpawnSetup {
  posix_spawn_file_actions_t Actions;
  TSpawnSetup() { posix_spawn_file_actions_init(&Actions); }
  ~TSpawnSetup() { posix_spawn_file_actions_destroy(&Actions); }
};

int Spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions, pid_t& pid) {
  if (argv.empty() || argv[0].empty()) return EINVAL;
  std::vector<char*> ptrs = ArgvPointers(argv);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling and an empty mask, whatever
  // this process has set up for itself.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const bool search = argv[0].find('/') == std::string::npos;
  const int rc = search ? posix_spawnp(&pid, ptrs[0], actions, &attr, ptrs.data(), environ)
                        : posix_spawn(&pid, ptrs[0], actions, &attr, ptrs.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc;
}

int PidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int64_t MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace

int SpawnProcess(const std::vector<std::string>& argv, const TSpawnOptions& options, pid_t& pid) {
  TSpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.Actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.DiscardOutput) {
    posix_spawn_file_actions_addopen(&setup.Actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.Actions, 1, 2);
  }
  if (!options.WorkingDir.empty())
    posix_spawn_file_actions_addchdir_np(&setup.Actions, options.WorkingDir.c_str());
  return Spawn(argv, &setup.Actions, pid);
}

bool WaitForProcess(pid_t pid, int timeoutMs, int& exitCode) {
  exitCode = -1;
  const auto start = std::chrono::steady_clock::now();
  TFd pidfd;
  pidfd.Fd = timeoutMs < 0 ? -1 : PidfdOpen(pid);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
    if (r == pid) {
      exitCode = ExitCodeOf(status);
      return true;
    }
    if (r < 0 && errno != EINTR) return false;  // not our child (or already reaped)
    if (r < 0) continue;
    const int64_t left = timeoutMs - MillisSince(start);
    if (left <= 0) return false;
    if (pidfd.Fd >= 0) {
      pollfd p{pidfd.Fd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(left < 10 ? left : 10));
    }
  }
}

int SignalProcess(pid_t pid, bool force) {
  if (pid <= 0) return EINVAL;
  return ::kill(pid, force ? SIGKILL : SIGTERM) == 0 ? 0 : errno;
}

int SpawnDetached(const std::vector<std::string>& argv) {
  pid_t pid = 0;
  const int rc = SpawnProcess(argv, {}, pid);
  if (rc != 0) return rc;
  std::thread([pid] {
    int code = 0;
    WaitForProcess(pid, -1, code);
  }).detach();
  return 0;
}

int RunProcess(const std::vector<std::string>& argv, const std::string& input, int timeoutMs,
               int& exitCode, std::string& output) {
  exitCode = -1;
  output.clear();
  // Standard input is a socket so that writing to a child that stopped reading
  // fails with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE in this process.
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return errno;
  TFd inParent, inChild;
  inParent.Fd = sv[0];
  inChild.Fd = sv[1];
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  TFd outParent, outChild;
  outParent.Fd = pipeFds[0];
  outChild.Fd = pipeFds[1];

  TSpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.Actions, inChild.Fd, 0);
  posix_spawn_file_actions_adddup2(&setup.Actions, outChild.Fd, 1);
  posix_spawn_file_actions_adddup2(&setup.Actions, outChild.Fd, 2);
  pid_t pid = 0;
  if (int rc = Spawn(argv, &setup.Actions, pid)) return rc;
  inChild.Reset();
  outChild.Reset();

  ::fcntl(inParent.Fd, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (input.empty()) inParent.Reset();
  const auto start = std::chrono::steady_clock::now();
  bool timedOut = false;
  while (outParent.Fd >= 0) {
    pollfd fds[2];
    int n = 0;
    fds[n++] = {outParent.Fd, POLLIN, 0};
    if (inParent.Fd >= 0) fds[n++] = {inParent.Fd, POLLOUT, 0};
    int wait = -1;
    if (timeoutMs >= 0) {
      const int64_t left = timeoutMs - MillisSince(start);
      if (left <= 0) {
        timedOut = true;
        break;
      }
      wait = static_cast<int>(left);
    }
    if (::poll(fds, static_cast<nfds_t>(n), wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      char buf[4096];
      const ssize_t got = ::read(outParent.Fd, buf, sizeof buf);
      if (got > 0) {
        output.append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        outParent.Reset();
      }
    }
    if (n > 1 && fds[1].revents) {
      const ssize_t sent =
          ::send(inParent.Fd, input.data() + written, input.size() - written, MSG_NOSIGNAL);
      if (sent > 0) written += static_cast<size_t>(sent);
      if (sent < 0 && errno != EAGAIN && errno != EINTR) inParent.Reset();
      if (written >= input.size()) inParent.Reset();
    }
  }
  inParent.Reset();
  if (timedOut) {
    SignalProcess(pid, true);
    WaitForProcess(pid, -1, exitCode);
    return ETIMEDOUT;
  }
  // The output is closed; the program is ending or has closed it early. Give it
  // what is left of the time to exit.
  int waitMs = -1;
  if (timeoutMs >= 0) {
    const int64_t left = timeoutMs - MillisSince(start);
    waitMs = left > 0 ? static_cast<int>(left) : 0;
  }
  if (!WaitForProcess(pid, waitMs, exitCode)) {
    SignalProcess(pid, true);
    WaitForProcess(pid, -1, exitCode);
    return ETIMEDOUT;
  }
  return 0;
}

}  // namespace platform
