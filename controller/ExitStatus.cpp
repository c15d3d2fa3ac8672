/*
 * Defines the one table of exit statuses with their meanings. The general help prints it row by
 * row.
 */
#include "controller/ExitStatus.h"

const std::vector<TExitStatusRow>& ExitStatusTable() {
  // Built once on first call. Rows stay in numeric order, as the header promises, and new ones go
  // at the end of their group.
  static const std::vector<TExitStatusRow> table = {
      {kExitOk, "success"},
      {kExitFailure, "failure (for example a file that could not be written)"},
      {kExitUsage, "unknown command or option, or missing or surplus arguments"},
      {kExitUnknownTask, "no task has that identifier or name"},
      {kExitBadValue, "a setting's key or value was refused"},
      {kExitNoFolder, "a folder that was named does not exist"},
      {kExitNoPermission, "the configuration folder may not be read or written"},
      {kExitFilesFailed, "run: the run completed, but some files failed"},
      {kExitStopped, "run: the run was stopped"},
      {kExitConfigError, "run: the task's settings are unusable (the run did no work)"},
      {kExitAlreadyRunning, "run: the task is already running"},
  };
  return table;
}
