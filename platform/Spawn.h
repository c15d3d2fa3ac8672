// Starting programs: posix_spawn with an argument vector, never a shell, so no
// text of a path, name or password can change what runs. Any thread may call these.
// Failures are errno values (ENOENT when the program does not exist).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

struct TSpawnOptions {
  std::string WorkingDir;  // "" = the current folder
  // The child's standard output and error go to /dev/null (a program started
  // "hidden" writes nowhere the user sees); standard input is /dev/null too.
  bool DiscardOutput = true;
};

// Starts argv[0] (searched in PATH when it holds no "/") with argv and the current
// environment. `pid` receives the child. Every descriptor of this process except
// the three standard ones stays closed in the child (they are all close-on-exec).
int SpawnProcess(const std::vector<std::string>& argv, const TSpawnOptions& options, pid_t& pid);

// Waits up to timeoutMs (-1: no limit) for the child to end and reaps it. True when
// it ended; exitCode is its exit status, or 128 + signal when a signal ended it.
bool WaitForProcess(pid_t pid, int timeoutMs, int& exitCode);

// SIGTERM (polite) or SIGKILL (force). 0 or errno.
int SignalProcess(pid_t pid, bool force);

// Starts a program and lets it run on its own; it is reaped when it ends.
int SpawnDetached(const std::vector<std::string>& argv);

// Runs a program to its end: `input` is written to its standard input (which is
// then closed), standard output and error are collected into `output`. After
// timeoutMs (-1: no limit) the program is killed and ETIMEDOUT returned. 0 when it
// ran (exitCode tells how it ended), else errno.
int RunProcess(const std::vector<std::string>& argv, const std::string& input, int timeoutMs,
               int& exitCode, std::string& output);

}  // namespace platform
