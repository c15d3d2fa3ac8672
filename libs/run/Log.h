// TLog: the user's record of each run of a task.
//
// During a run the text is collected in a private temporary file (UTF-16LE with the FF FE
// mark, CR LF line ends): a header at the start, one line per completed item, a closing
// block at the end. Save then writes it to the task's log file: appended to one growing
// file per task (ltSingleLog, optionally replaced when over a size limit or when only the
// last run is kept), a new file per run (ltDynamicLog), or nowhere (ltNoLog).
//
// Names in item lines are shown with control characters escaped ("\x0A") and invalid
// UTF-8 as U+FFFD, so no file name can break or forge a line.
//
// A replaced log file is written beside its final name and renamed into place, so the old
// log stays whole until the new one is complete, and keeps the old file's mode and owner
// (a new one is 0600). A log may lie in a folder other users can write to: it is never
// appended to through a symbolic link or when it has a second name (platform/OwnFile.h);
// such a log is left alone and Save fails with the reason. Once its text is committed the
// temporary file is removed. Every line shows folder texts without passwords.
//
// Threads: used by one thread at a time (the main thread during a run; the check thread
// only while no other thread writes). Failures never end a run: they are remembered in
// LastError().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/DateTime.h"
#include "libs/base/TaskTypes.h"
#include "platform/FileHandle.h"

class TFileItem;

// What the closing block tells about the task and its run.
struct TLogRunFacts {
  std::vector<std::string> AdditionalInfos;  // error lines of the run
  TRunningMode RunningMode = rmManually;
  std::string TaskName;
  std::string SyncMethodDesc;                // the method's description text
  std::vector<std::string> LastSyncSummary;  // summary lines
};

class TLog {
 public:
  TLog();
  ~TLog();  // removes the temporary file
  TLog(const TLog&) = delete;
  TLog& operator=(const TLog&) = delete;

  // Settings (set by the task loader).
  TLogType LogType = ltSingleLog;
  bool OnlyLastSync = false;
  std::string DynamicLogFilePath;
  bool SizeLimitation = true;
  int64_t LogFileSize = 1000;  // KiB
  std::string LogFilePath = "%CONFIG_DIR%Logs/%TASKNAME%.log";
  std::string LogsFolder;

  // Starts the text of a run: header lines (a temporary file is made when none is open).
  void BeginAdd();
  void AddString(std::string_view line);
  // The line of a completed item (add/update and delete forms); others give no line.
  // A successful item's ErrorMsg reads "OK" already (TFileItem keeps it that way).
  void AddString(const TFileItem& item);
  void BlankLine();
  // The closing block: errors, the completion text, running mode, task name, method,
  // summary and the end mark.
  void EndAdd(const TLogRunFacts& facts);
  // Writes the collected text to the log file of the task named `taskName`. False when it
  // could not (the reason in LastError()); true for ltNoLog.
  bool Save(const std::string& taskName);
  // Rewinds the collected text to just after the mark (a preview followed by a preview-run).
  void Clear();
  // The write step of Save: replace or append at `path`. False when the text could not be
  // written there (the reason in LastError()).
  bool CommitToFile(const std::string& path);

  // The log file of an ltSingleLog or ltDynamicLog task; "" for ltNoLog.
  std::string RealPath(const std::string& taskName) const;
  // The text collected so far (for the result e-mail), as UTF-8.
  std::string CollectedText();
  const std::string& CurrentLogPath() const { return FCurrentLogPath; }
  const std::string& LastError() const { return FLastError; }

  // The line of an item at `timestamp` (exposed for tests and the e-mail).
  static std::string ItemLine(const TFileItem& item);
  // A name made safe for one log line.
  static std::string DisplayName(std::string_view name);

 private:
  void Write(std::string_view utf8Line);  // + CR LF
  bool FlushBuffer();
  void CloseTemporary(bool remove);

  std::string FCurrentLogPath;
  platform::TFileHandle FHandle = platform::kInvalidFileHandle;
  std::string FBuffer;  // UTF-16LE bytes not yet in the temporary file
  std::string FLastError;
};
