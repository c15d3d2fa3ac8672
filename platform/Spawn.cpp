/*
 * Starts child processes with posix_spawn and waits for them, reaps them, signals them or reads
 * their output. The internal Spawn builds the argument vector and attributes (default signal
 * handling, empty mask, optional group or session) and is shared by SpawnProcess and RunProcess,
 * which each prepare file actions for the standard descriptors. The waiting functions poll a pidfd
 * when the kernel offers one and fall back to short sleeps or timeouts otherwise. Descriptors are
 * held in TFd so every early return closes them. ReleaseChild and SpawnDetached hand reaping to
 * detached threads, so their children never stay unreaped after they end.
 */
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
#include <utility>

// Passed to every spawn, so the child gets this process's current environment.
extern char** environ;

namespace platform {

namespace {

// The pointers point into `argv`'s strings, which must outlive the spawn call; the final null ends
// the list as exec expects.
std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> ptrs;
  ptrs.reserve(argv.size() + 1);
  for (const std::string& a : argv) ptrs.push_back(const_cast<char*>(a.c_str()));
  ptrs.push_back(nullptr);
  return ptrs;
}

// Closes whatever it holds when it goes out of scope.
struct TFd {
  // -1 means "holds nothing"; Reset can be called again safely and leaves -1 behind.
  int Fd = -1;
  ~TFd() { Reset(); }
  void Reset() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
};

// Pairs init and destroy of the file actions, so each return path releases them.
struct TSpawnSetup {
  posix_spawn_file_actions_t Actions;
  TSpawnSetup() { posix_spawn_file_actions_init(&Actions); }
  ~TSpawnSetup() { posix_spawn_file_actions_destroy(&Actions); }
};

// Returns an error number (0 on success), as posix_spawn does, not through errno; an empty argv or
// program name gives EINVAL.
int Spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t* actions, pid_t& pid,
          short extraFlags = 0) {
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
  // Group 0 means the child's own pid becomes its group id.
  if (extraFlags & POSIX_SPAWN_SETPGROUP) posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | extraFlags));
  // Only a bare name such as "ls" is searched in PATH; "./ls" or "/bin/ls" is used as given.
  const bool search = argv[0].find('/') == std::string::npos;
  const int rc = search ? posix_spawnp(&pid, ptrs[0], actions, &attr, ptrs.data(), environ)
                        : posix_spawn(&pid, ptrs[0], actions, &attr, ptrs.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// Returns -1 with ENOSYS when the system headers lack the call; callers then fall back to timed
// polling.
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
  // Example: a child killed by SIGKILL (9) reports 137, as shells do; -1 covers any other status.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int64_t MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

}  // namespace

int SpawnProcess(const std::vector<std::string>& argv, const TSpawnOptions& options, pid_t& pid,
                 int* outputFd) {
  if (outputFd) *outputFd = -1;
  TSpawnSetup setup;
  TFd outParent, outChild;
  // Standard input is always /dev/null, so a child never reads from this process's terminal.
  posix_spawn_file_actions_addopen(&setup.Actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.CaptureOutput) {
    int fds[2];
    // Close-on-exec on both ends keeps them out of the child; dup2 gives descriptors 1 and 2
    // copies without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    outParent.Fd = fds[0];
    outChild.Fd = fds[1];
    ::fcntl(outParent.Fd, F_SETFL, O_NONBLOCK);
    posix_spawn_file_actions_adddup2(&setup.Actions, outChild.Fd, 1);
    posix_spawn_file_actions_adddup2(&setup.Actions, outChild.Fd, 2);
  } else if (options.DiscardOutput) {
    posix_spawn_file_actions_addopen(&setup.Actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard error becomes a copy of the /dev/null just opened as descriptor 1.
    posix_spawn_file_actions_adddup2(&setup.Actions, 1, 2);
  }
  if (!options.WorkingDir.empty())
    posix_spawn_file_actions_addchdir_np(&setup.Actions, options.WorkingDir.c_str());
  short flags = 0;
  // NewSession takes precedence: a new session already puts the child in its own new group.
  if (options.NewSession) flags |= POSIX_SPAWN_SETSID;
  else if (options.NewProcessGroup) flags |= POSIX_SPAWN_SETPGROUP;
  const int rc = Spawn(argv, &setup.Actions, pid, flags);
  // The read end is handed over only on success; otherwise, or when outputFd is null, TFd closes
  // it. outChild is always closed on return, so EOF arrives once the child and its descendants
  // close the pipe.
  if (rc == 0 && outputFd) {
    *outputFd = outParent.Fd;
    outParent.Fd = -1;
  }
  return rc;
}

bool WaitForProcess(pid_t pid, int timeoutMs, int& exitCode) {
  exitCode = -1;
  const auto start = std::chrono::steady_clock::now();
  TFd pidfd;
  // With no limit, waitpid blocks, so no pidfd is needed.
  pidfd.Fd = timeoutMs < 0 ? -1 : PidfdOpen(pid);
  for (;;) {
    int status = 0;
    // With timeoutMs 0 the first WNOHANG look decides: if the child is still running, `left` is at
    // most 0 and the call returns false.
    const pid_t r = ::waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
    if (r == pid) {
      exitCode = ExitCodeOf(status);
      return true;
    }
    if (r < 0 && errno != EINTR) return false;  // not our child (or already reaped)
    if (r < 0) continue;
    const int64_t left = timeoutMs - MillisSince(start);
    if (left <= 0) return false;
    // The pidfd becomes readable when the child ends, so poll wakes at once; the loop then reaps
    // it with waitpid.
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

int SignalProcessGroup(pid_t pgid, bool force) {
  // 0 would signal the caller's own group, and -1 would signal every process.
  if (pgid <= 1) return EINVAL;  // never "every process" or init's group
  return ::kill(-pgid, force ? SIGKILL : SIGTERM) == 0 ? 0 : errno;
}

namespace {

// Reads what is in the pipe now. False at end of file or on an error.
bool DrainOutput(int fd, const std::function<void(std::string_view)>& onOutput) {
  // Returns true when the pipe is empty for now (EAGAIN, still open); false at EOF (0 bytes read)
  // or on another error.
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got > 0) {
      if (onOutput) onOutput(std::string_view(buf, static_cast<size_t>(got)));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN;
  }
}

}  // namespace

TWaitResult WaitForChild(pid_t pid, int timeoutMs, int& exitCode, TWaitWatch& watch) {
  exitCode = -1;
  const auto start = std::chrono::steady_clock::now();
  TFd pidfd;
  pidfd.Fd = PidfdOpen(pid);
  // Once the output reaches EOF it is no longer polled, but the descriptor remains the caller's to
  // close.
  bool outputOpen = watch.OutputFd >= 0;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      exitCode = ExitCodeOf(status);
      // A final drain hands over what the child wrote just before it ended.
      if (outputOpen) DrainOutput(watch.OutputFd, watch.OnOutput);
      return TWaitResult::Ended;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return TWaitResult::Failed;  // not our child (or already reaped)
    // -1 makes poll wait without limit.
    int wait = -1;
    if (timeoutMs >= 0) {
      const int64_t left = timeoutMs - MillisSince(start);
      if (left <= 0) return TWaitResult::TimedOut;
      wait = static_cast<int>(left);
    }
    pollfd fds[3];
    nfds_t n = 0;
    int wakeAt = -1, outAt = -1;
    // Without a pidfd, poll is capped at 10 ms so waitpid is checked again soon.
    if (pidfd.Fd >= 0) fds[n++] = {pidfd.Fd, POLLIN, 0};
    else if (wait < 0 || wait > 10) wait = 10;  // no pidfd: look again shortly
    if (watch.WakeFd >= 0) {
      wakeAt = static_cast<int>(n);
      fds[n++] = {watch.WakeFd, POLLIN, 0};
    }
    if (outputOpen) {
      outAt = static_cast<int>(n);
      fds[n++] = {watch.OutputFd, POLLIN, 0};
    }
    // POLLHUP on the output also counts as an event; DrainOutput then reads EOF and outputOpen
    // becomes false.
    if (::poll(fds, n, wait) < 0 && errno != EINTR) return TWaitResult::Failed;
    // The wake check comes before the output check, so a wake-up is reported even when output is
    // waiting.
    if (wakeAt >= 0 && (fds[wakeAt].revents & POLLIN)) return TWaitResult::Woken;
    if (outAt >= 0 && fds[outAt].revents) outputOpen = DrainOutput(watch.OutputFd, watch.OnOutput);
  }
}

void ReleaseChild(pid_t pid, int outputFd, std::function<void(std::string_view)> onOutput) {
  if (pid <= 0 && outputFd < 0) return;
  // The thread takes its own copies of the pid, descriptor and callback and is detached, so the
  // caller never joins it.
  std::thread([pid, outputFd, onOutput = std::move(onOutput)] {
    TFd out, pidfd;
    out.Fd = outputFd;
    bool reaped = pid <= 0;  // only output to read
    if (!reaped) pidfd.Fd = PidfdOpen(pid);
    while (!reaped || out.Fd >= 0) {
      if (!reaped) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // A waitpid failure other than EINTR (not our child, or already reaped) also ends the
        // watching of the process.
        if (r == pid || (r < 0 && errno != EINTR)) {
          reaped = true;
          continue;
        }
      }
      pollfd fds[2];
      nfds_t n = 0;
      int outAt = -1;
      if (!reaped && pidfd.Fd >= 0) fds[n++] = {pidfd.Fd, POLLIN, 0};
      if (out.Fd >= 0) {
        outAt = static_cast<int>(n);
        fds[n++] = {out.Fd, POLLIN, 0};
      }
      // Without a pidfd, poll wakes every 100 ms to check waitpid again; otherwise it sleeps until
      // the child ends or output arrives.
      const int wait = !reaped && pidfd.Fd < 0 ? 100 : -1;
      if (::poll(fds, n, wait) < 0 && errno != EINTR) break;
      // At EOF or a read error the descriptor is closed; the loop ends once the child is also
      // reaped.
      if (outAt >= 0 && fds[outAt].revents && !DrainOutput(out.Fd, onOutput)) out.Reset();
    }
    // Reached only after a poll error; a blocking wait still reaps the child.
    if (!reaped) {
      int code = 0;
      WaitForProcess(pid, -1, code);
    }
  }).detach();
}

int SpawnDetached(const std::vector<std::string>& argv) {
  pid_t pid = 0;
  // Default options: standard input, output and error all go to /dev/null.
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
  // A failure here returns before any descriptor is held.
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
  // On a spawn failure the TFds close all four descriptors.
  if (int rc = Spawn(argv, &setup.Actions, pid)) return rc;
  // The parent's copies of the child ends must be closed; otherwise the output pipe would never
  // report EOF.
  inChild.Reset();
  outChild.Reset();

  ::fcntl(inParent.Fd, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  // Empty input closes standard input at once, so the child reads EOF immediately.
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
    // POLLHUP after the child closes its output also lands here; read then returns 0 and the loop
    // ends.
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
      // A hard error such as EPIPE means the child stopped reading; the rest of the input is
      // dropped.
      if (sent < 0 && errno != EAGAIN && errno != EINTR) inParent.Reset();
      // Closing the socket after the last byte gives the child EOF on its standard input.
      if (written >= input.size()) inParent.Reset();
    }
  }
  inParent.Reset();
  if (timedOut) {
    // The child is killed and reaped; exitCode then reports 137.
    SignalProcess(pid, true);
    WaitForProcess(pid, -1, exitCode);
    return ETIMEDOUT;
  }
  // The output is closed; the program is ending or has closed it early. Give it
  // what is left of the time to exit.
  int waitMs = -1;
  // Whatever time remains is the limit for exiting; 0 gives a single look before the kill.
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
