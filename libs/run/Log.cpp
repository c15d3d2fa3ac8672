/*
 * Collects a run's log text in a private temporary file, then places it in the task's log file.
 * Write turns each UTF-8 line into UTF-16LE with a CR LF end and keeps it in FBuffer. FBuffer goes
 * to the temporary file at 64 KiB, or when the text is read or committed. BeginAdd opens the file
 * with its leading mark, and AddString and EndAdd append lines. Save chooses the path, and
 * CommitToFile either replaces the log with the whole file or appends the text after the mark.
 * CloseTemporary then deletes the temporary file, so the next BeginAdd starts a new one. Errors
 * are kept in FLastError instead of thrown.
 */
#include "libs/run/Log.h"

#include "libs/base/StrUtils.h"
#include "libs/compare/FileItem.h"
#include "libs/config/ConfigVariables.h"
#include "libs/res/Res.h"
#include "libs/utils/FileUtils.h"
#include "libs/utils/FolderDisplay.h"
#include "libs/utils/PathUtils.h"
#include "platform/Folders.h"
#include "platform/OwnFile.h"
#include "platform/ReplacingWriter.h"
#include "platform/SystemError.h"

using namespace platform;

namespace {
// Buffered bytes go to the file once they reach 65536, which bounds memory on long runs.
constexpr size_t kFlushAt = 64 * 1024;
const std::string kMark("\xFF\xFE", 2);
// The explicit lengths 2 and 4 keep the embedded zero bytes, which a plain literal would cut off.
const std::string kLineEnd("\r\0\n\0", 4);

std::string ErrnoText(int error) { return platform::SystemErrorText(error); }
}  // namespace

TLog::TLog() = default;

TLog::~TLog() { CloseTemporary(true); }

// After SanitizeUtf8, every byte below 0x20 and DEL (0x7F) becomes a four-character escape. For
// example, a line feed becomes "\x0A", so a name cannot start a new line. Bytes from 0x80 up pass
// unchanged, so multi-byte characters stay whole.
std::string TLog::DisplayName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : SanitizeUtf8(name)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F)
      out += Format("\\x%02X", u);
    else
      out += c;
  }
  return out;
}

std::string TLog::ItemLine(const TFileItem& item) {
  const TFileItemActionCategory category = item.ActionCategory();
  // Only add, update and delete items give a line. Others give "", which AddString(item) skips.
  if (category != fcAdd && category != fcUpdate && category != fcDelete) return std::string();
  std::string line = FormatDateTime("yyyy-mm-dd hh:nn:ss", item.Timestamp);
  line += " [" + item.GetActionDesc(adtText, true) + "]";
  line += "  [" + DisplayName(item.ErrorMsg()) + "]  ";
  if (category == fcDelete) {
    // A delete names only the side removed: the source for faDeleteSource, otherwise the target.
    line += DisplayName(item.Action == faDeleteSource ? item.SourceFileName() : item.TargetFileName());
  } else {
    line += DisplayName(item.SourceFileName());
    line += " " + item.GetActionDesc(adtMark, true) + " ";
    line += DisplayName(item.TargetFileName());
  }
  return line;
}

void TLog::Write(std::string_view utf8Line) {
  // Every line: item paths, error texts and the summary may name a folder with a login.
  FBuffer += Utf8ToUtf16LEBytes(FolderDisplayText(utf8Line));
  FBuffer += kLineEnd;
  // With no open file, FlushBuffer leaves the text in FBuffer, so the buffer can grow past the
  // threshold.
  if (FBuffer.size() >= kFlushAt) FlushBuffer();
}

// With a handle, the buffer is cleared whether or not the write succeeded. A failed write loses
// that text and records the reason instead of retrying.
bool TLog::FlushBuffer() {
  if (FBuffer.empty()) return true;
  if (FHandle == kInvalidFileHandle) return false;
  const int error = WriteFileHandle(FHandle, FBuffer.data(), FBuffer.size());
  FBuffer.clear();
  if (error) {
    FLastError = "Cannot write the log's temporary file " + FCurrentLogPath + ": " + ErrnoText(error);
    return false;
  }
  return true;
}

// A file is made only when none is open. If no name can be made or the open fails, FHandle stays
// invalid and lines gather only in FBuffer.
void TLog::BeginAdd() {
  if (FHandle == kInvalidFileHandle) {
    FCurrentLogPath = NewTempFileName();
    FBuffer.clear();
    if (FCurrentLogPath.empty()) {
      FLastError = "Cannot create a temporary file for the log";
    } else if (int error = OpenOwnFileForReadWrite(FCurrentLogPath, FHandle)) {
      FLastError = "Cannot create " + FCurrentLogPath + ": " + ErrnoText(error);
      FHandle = kInvalidFileHandle;
    } else if ((error = WriteFileHandle(FHandle, kMark.data(), kMark.size()))) {
      // The mark goes straight to the file: Clear rewinds to just after it.
      FLastError = "Cannot write " + FCurrentLogPath + ": " + ErrnoText(error);
    }
  }
  // Two blank lines set this header apart from text already collected in the same file.
  FBuffer += kLineEnd;
  FBuffer += kLineEnd;
  Write(ResString("LogBeginTask"));
  Write(ResString("LogTaskStarted"));
  Write("");
}

void TLog::AddString(std::string_view line) { Write(line); }

void TLog::AddString(const TFileItem& item) {
  const std::string line = ItemLine(item);
  if (!line.empty()) Write(line);
}

// This goes straight to FBuffer without the threshold check; the next Write or flush carries it.
void TLog::BlankLine() {
  FBuffer += kLineEnd;
}

void TLog::EndAdd(const TLogRunFacts& facts) {
  // All error lines form one block after "ERROR: ". Its inner CR LF breaks are converted by Write
  // together with the block.
  if (!facts.AdditionalInfos.empty()) {
    std::string block = "ERROR: ";
    for (size_t i = 0; i < facts.AdditionalInfos.size(); ++i) {
      if (i) block += "\r\n";
      block += DisplayName(facts.AdditionalInfos[i]);
    }
    Write(block);
    Write("");
  }
  Write("");
  Write(ResString("LogTaskCompleted"));
  // A running mode outside these three cases writes no mode line.
  switch (facts.RunningMode) {
    case rmManually: Write(ResString("LogRunningMode") + "\t\t" + ResString("LogRM")); break;
    case rmScheduled: Write(ResString("LogRunningMode") + "\t" + ResString("LogRS")); break;
    case rmCommandLine: Write(ResString("LogRunningMode") + "\t" + ResString("LogRC")); break;
  }
  Write(ResString("LogTaskName") + facts.TaskName);
  Write(ResString("LogSM") + facts.SyncMethodDesc);
  for (const std::string& line : facts.LastSyncSummary) Write(line);
  Write("");
  Write(ResString("LogTaskEnd"));
}

std::string TLog::RealPath(const std::string& taskName) const {
  switch (LogType) {
    case ltNoLog:
      return std::string();
    case ltDynamicLog:
      return ExpandVariables(DynamicLogFilePath);
    case ltSingleLog:
      break;
  }
  // %TASKNAME% becomes the task name without invalid file characters, and only then are the other
  // variables expanded.
  std::string path = StringReplaceAll(LogFilePath, "%TASKNAME%", RemoveInvalidFileChars(taskName), true);
  path = SafeFilePath(ExpandVariables(path));
  // Runs of "/" collapse to one (a variable ending in "/" followed by one); a leading "//"
  // of a share name stays.
  std::string out;
  // For example, "/home/u//Logs/x.log" becomes "/home/u/Logs/x.log". In "//srv/x.log" the slash at
  // index 1 follows the one at index 0 and is kept.
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/' && !out.empty() && out.back() == '/' && !(i == 1 && path[0] == '/')) continue;
    out += path[i];
  }
  return out;
}

bool TLog::Save(const std::string& taskName) {
  switch (LogType) {
    case ltNoLog:
      return true;
    case ltSingleLog:
      return CommitToFile(RealPath(taskName));
    case ltDynamicLog:
      // The new name, built from the task name and the time to the second, is stored in
      // DynamicLogFilePath, so RealPath gives it afterwards.
      DynamicLogFilePath = SafeFilePath(
          IncludeTrailingPathDelimiter(LogsFolder) +
          RemoveInvalidFileChars(taskName + "_" + FormatDateTime("yyyy-mm-dd hh-nn-ss", Now())) + ".log");
      return CommitToFile(DynamicLogFilePath);
  }
  return true;
}

// Without an open file there is nothing to rewind, and FBuffer is left as it is.
void TLog::Clear() {
  if (FHandle == kInvalidFileHandle) return;
  FBuffer.clear();
  // Cut the old text off too, so a shorter new text never leaves an old tail behind.
  SetHandleSize(FHandle, 2);
  // The seek places the next flush right after the two-byte mark.
  SeekFileHandle(FHandle, 2);
}

// Flushes first so the file holds every line, then reads it from the start through a second
// handle. The mark is dropped and the text converted. An open failure gives "", and a read failure
// gives what was read so far.
std::string TLog::CollectedText() {
  if (FHandle == kInvalidFileHandle) return std::string();
  FlushBuffer();
  std::string bytes;
  TFileHandle reader = kInvalidFileHandle;
  if (OpenFileForRead(FCurrentLogPath, reader) != 0) return std::string();
  char chunk[65536];
  size_t n = 0;
  while (ReadFileHandle(reader, chunk, sizeof chunk, n) == 0 && n > 0) bytes.append(chunk, n);
  CloseFileHandle(reader);
  if (bytes.compare(0, 2, kMark) == 0) bytes.erase(0, 2);
  return Utf16LEBytesToUtf8(bytes);
}

void TLog::CloseTemporary(bool remove) {
  if (FHandle != kInvalidFileHandle) CloseFileHandle(FHandle);
  FHandle = kInvalidFileHandle;
  FBuffer.clear();
  // Clearing the path and handle makes the next BeginAdd create a new file.
  if (remove && !FCurrentLogPath.empty()) DeleteFilePath(FCurrentLogPath);
  FCurrentLogPath.clear();
}

bool TLog::CommitToFile(const std::string& path) {
  if (path.empty()) FLastError = "No log file is named";
  if (FHandle == kInvalidFileHandle || path.empty()) return false;
  FlushBuffer();
  bool ok = true;
  std::string error;
  if (!ForceFolders(ExtractFilePath(path), &error, 0700)) {
    FLastError = "Cannot create the log folder of " + path + ": " + error;
    ok = false;
  }
  const bool exists = FileExists(path);
  // The log is replaced when only the last run is kept, when none exists yet, or when the limit is
  // on and the file is over LogFileSize KiB. For example, the default 1000 means over 1024000
  // bytes. Otherwise the text is appended.
  const bool replace = OnlyLastSync || !exists ||
                       (SizeLimitation && GetFileSize64(path) > LogFileSize * 1024);
  TFileHandle reader = kInvalidFileHandle;
  // A failed folder creation or reader open skips both writes but still reaches CloseTemporary, so
  // the collected text is discarded.
  if (ok && OpenFileForRead(FCurrentLogPath, reader) != 0) ok = false;
  char chunk[65536];
  size_t n = 0;
  if (ok && replace) {
    // Written beside the log and renamed over it: the old log stays whole until then, and
    // the new one keeps its mode and owner (a link there is replaced, not followed).
    TReplacingWriter writer;
    int rc = writer.Create(path);
    // The whole temporary file is copied, mark included, so the new log starts with exactly one
    // mark.
    while (rc == 0 && (rc = ReadFileHandle(reader, chunk, sizeof chunk, n)) == 0 && n > 0)
      rc = writer.Write(std::string_view(chunk, n));
    if (rc == 0) rc = writer.Commit();
    if (rc != 0) {
      FLastError = "Cannot write the log file " + path + ": " + OwnFileErrorText(rc);
      ok = false;
    }
  } else if (ok) {
    // Appending: the text after the mark, so the file keeps a single mark. Never through
    // a link or into a file with a second name: the log's folder may be shared.
    TFileHandle out = kInvalidFileHandle;
    int rc = OpenOwnFileForAppend(path, out);
    // The mark is skipped only after the log opened; a failed open leaves rc set, and nothing is
    // copied.
    if (rc == 0) rc = SeekFileHandle(reader, 2);
    while (rc == 0 && (rc = ReadFileHandle(reader, chunk, sizeof chunk, n)) == 0 && n > 0)
      rc = WriteFileHandle(out, chunk, n);
    if (out != kInvalidFileHandle) CloseFileHandle(out);
    if (rc != 0) {
      FLastError = "Cannot append to the log file " + path + ": " + OwnFileErrorText(rc);
      ok = false;
    }
  }
  if (reader != kInvalidFileHandle) CloseFileHandle(reader);
  // The text is in the log now (or could not be put there): the next run starts afresh.
  CloseTemporary(true);
  return ok;
}
