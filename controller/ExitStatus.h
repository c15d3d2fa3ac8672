// The exit statuses of quillmere, in one table: every command ends with one of these, and
// `quillmere --help` and the manual page list them from here. A script can rely on the
// numbers; new ones are added at the end of their group, never renumbered.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

enum TExitStatus : int {
  kExitOk = 0,             // the command did what was asked
  kExitFailure = 1,        // anything else went wrong (a file that could not be written, ...)
  kExitUsage = 2,          // unknown command or option, missing or surplus argument
  kExitUnknownTask = 3,    // no task has that identifier or name
  kExitBadValue = 4,       // a setting's key or value was refused
  kExitNoFolder = 5,       // a folder that was named does not exist
  kExitNoPermission = 6,   // the configuration folder may not be read or written
  // How a run ended (quillmere run).
  kExitFilesFailed = 10,   // the run completed, but some files failed
  kExitStopped = 11,       // the run was stopped (Ctrl+C, quillmere stop)
  kExitConfigError = 12,   // the run did not start its work: the task's settings are unusable
  kExitAlreadyRunning = 13,  // the task is already running in another process
};

struct TExitStatusRow {
  TExitStatus Status;
  const char* Meaning;
};

// Every status with its meaning, in numeric order.
const std::vector<TExitStatusRow>& ExitStatusTable();

// A command's failure: one line for standard error and the status to end with. Thrown
// by commands; the main routine prints "quillmere: <message>" and exits with Status.
class TControllerError : public std::runtime_error {
 public:
  TControllerError(TExitStatus status, const std::string& message)
      : std::runtime_error(message), Status(status) {}
  TExitStatus Status;
};
