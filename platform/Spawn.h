// Starting programs: posix_spawn with an argument vector, never a shell, so no
// text of a path, name or password can change what runs. Any thread may call these.
// Failures are errno values (ENOENT when the program does not exist).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

struct TSpawnOptions {
  std::string WorkingDir;  // "" = the current folder
  // The child's standard output and error go to /dev/null (a program started
  // "hidden" writes nowhere the user sees); standard input is /dev/null too.
  bool DiscardOutput = true;
  // The child leads a new session: no controlling terminal, and its own process
  // group (a program started "hidden" by a job).
  bool NewSession = false;
  // The child leads a new process group, so it and what it starts can be ended as one.
  bool NewProcessGroup = false;
  // Standard output and error go to a pipe; its read end (close-on-exec) is returned
  // through SpawnProcess's outputFd and belongs to the caller. Wins over DiscardOutput.
  bool CaptureOutput = false;
};

// Starts argv[0] (searched in PATH when it holds no "/") with argv and the current
// environment. `pid` receives the child. Every descriptor of this process except
// the three standard ones stays closed in the child (they are all close-on-exec).
int SpawnProcess(const std::vector<std::string>& argv, const TSpawnOptions& options, pid_t& pid,
                 int* outputFd = nullptr);

// Waits up to timeoutMs (-1: no limit) for the child to end and reaps it. True when
// it ended; exitCode is its exit status, or 128 + signal when a signal ended it.
bool WaitForProcess(pid_t pid, int timeoutMs, int& exitCode);

// SIGTERM (polite) or SIGKILL (force). 0 or errno.
int SignalProcess(pid_t pid, bool force);
// The same for every process of the group `pgid` (a child started with NewSession or
// NewProcessGroup leads the group numbered like its pid).
int SignalProcessGroup(pid_t pgid, bool force);

enum class TWaitResult { Ended, TimedOut, Woken, Failed };

// What else a wait watches: a wake-up descriptor (TWakeEvent) that ends the wait
// early, and the read end of a child's output, whose bytes go to OnOutput as they come.
struct TWaitWatch {
  int WakeFd = -1;
  int OutputFd = -1;
  std::function<void(std::string_view)> OnOutput;
};

// Waits for the child `pid` like WaitForProcess (timeoutMs -1: no limit, 0: only
// looks) and reaps it when it ended. Woken: the wake descriptor became readable first.
// After Ended, the output that is already in the pipe has been handed over; the
// descriptor stays open (a grandchild may still hold the pipe).
TWaitResult WaitForChild(pid_t pid, int timeoutMs, int& exitCode, TWaitWatch& watch);

// Reaps the child `pid` on a background thread whenever it ends, and with outputFd >= 0
// hands its output to onOutput until the pipe closes (then closes the descriptor).
// pid <= 0: only the output is read.
void ReleaseChild(pid_t pid, int outputFd, std::function<void(std::string_view)> onOutput);

// Starts a program and lets it run on its own; it is reaped when it ends.
int SpawnDetached(const std::vector<std::string>& argv);

// Runs a program to its end: `input` is written to its standard input (which is
// then closed), standard output and error are collected into `output`. After
// timeoutMs (-1: no limit) the program is killed and ETIMEDOUT returned. 0 when it
// ran (exitCode tells how it ended), else errno.
int RunProcess(const std::vector<std::string>& argv, const std::string& input, int timeoutMs,
               int& exitCode, std::string& output);

}  // namespace platform
