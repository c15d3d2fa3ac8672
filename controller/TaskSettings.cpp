/*
 * Defines the one table of task settings. Each entry has a task-file key, a label, a kind, choice
 * words or integer bounds, and getter and setter lambdas; show, set and the JSON output all go
 * through it. ApplySettings parses each KEY=VALUE against its entry, edits list entries by index
 * and writes into the task as it goes. It then checks the folder pairs, the name and any newly
 * given local folders, and throws TControllerError at the first failure. SettingWords and
 * WriteSettingJson read the values back through the same getters.
 */
#include "controller/TaskSettings.h"

#include <algorithm>

#include "controller/ExitStatus.h"
#include "libs/utils/FolderDisplay.h"
#include "controller/JsonWriter.h"
#include "libs/base/DateTime.h"
#include "libs/base/StrUtils.h"
#include "libs/config/IniFileEx.h"
#include "libs/task/Task.h"
#include "libs/task/TaskGroup.h"
#include "libs/utils/NetworkFolder.h"
#include "libs/utils/PathUtils.h"
#include "platform/Folders.h"

namespace {

using K = TSettingKind;

// One-field builders for TSettingValue. Each getter fills only the member that its kind reads.
TSettingValue B(bool v) { TSettingValue r; r.Bool = v; return r; }
TSettingValue I(int64_t v) { TSettingValue r; r.Integer = v; return r; }
TSettingValue T(std::string v) { TSettingValue r; r.Text = std::move(v); return r; }
TSettingValue L(std::vector<std::string> v) { TSettingValue r; r.List = std::move(v); return r; }
TSettingValue D(double v) { TSettingValue r; r.DateTime = v; return r; }

// Upper bound of most integer settings: the largest signed 32-bit value, which matches the int32_t
// that ParseScalar parses into.
constexpr int64_t kInt32Max = 2147483647;
// The copy threads a run can have (the engine clamps to this range).
constexpr int64_t kMaxThreads = 64;

// A word's position is the ordinal that ParseScalar stores and ChoiceWord reads back, so
// reordering a table would change what a stored number means.
const std::vector<const char*> kMethods = {"update", "update-delete", "mirror", "two-way", "two-way-keep"};
const std::vector<const char*> kConflicts = {"skip", "copy-to-source", "copy-to-target", "overwrite-older", "auto"};
const std::vector<const char*> kLogTypes = {"none", "single", "dynamic"};
const std::vector<const char*> kNameConversions = {"none", "capitalize", "lowercase", "uppercase", "custom", "change-ext"};
const std::vector<const char*> kComparisons = {"time", "size", "content"};
const std::vector<const char*> kNotifyConditions = {"never", "scheduled", "always"};

// The entry for ordinal `v`, or "" for one outside the table.
template <size_t N>
std::string Entry(const char* const (&words)[N], int64_t v) {
  // A bounds check keeps an ordinal outside the table from indexing past it: v = 7 on a 3-word
  // table gives "".
  return v >= 0 && static_cast<size_t>(v) < N ? words[v] : "";
}

// What the choice words mean, for show.
std::string ChoiceExplanation(const std::string& key, int64_t v) {
  // Only these four choice keys have explanations; any other key gets "", and SettingWords then
  // prints the word alone.
  if (key == "ConflictOption") {
    static const char* const words[] = {"leave both files as they are",
                                        "the target's version is copied to the source",
                                        "the source's version is copied to the target",
                                        "the newer file wins",
                                        "one-way methods: the source wins; two-way: the newer file wins"};
    return Entry(words, v);
  }
  if (key == "ComparisonRule") {
    static const char* const words[] = {"files differ when their times differ",
                                        "files differ when their sizes differ",
                                        "files differ when their contents differ (CRC-32)"};
    return Entry(words, v);
  }
  if (key == "LogType") {
    static const char* const words[] = {"no log", "one log file", "one log file per run"};
    return Entry(words, v);
  }
  if (key == "NotifyCondition") {
    static const char* const words[] = {"no e-mail", "e-mail after scheduled runs only", "e-mail after every run"};
    return Entry(words, v);
  }
  return "";
}

// Folders are shown in the form that FolderDisplayText gives, the same form ApplySettings compares
// a given folder against.
std::vector<std::string> FolderTexts(const std::vector<std::string>& folders) {
  std::vector<std::string> shown;
  for (const auto& f : folders) shown.push_back(FolderDisplayText(f));
  return shown;
}

// Folder keys get display text, ", " joining, the address check and the existence check.
bool IsFolderKey(const std::string& key) { return key == "SourceFolder" || key == "TargetFolder"; }

// Each entry is built in the field order key, label, kind, choices, min, max, getter, setter. Min
// and Max are read only for Integer settings, and the order of the add calls is the order in which
// show and JSON list the settings.
std::vector<TSetting> MakeSettings() {
  std::vector<TSetting> s;
  auto add = [&s](TSetting setting) { s.push_back(std::move(setting)); };
  // Booleans, integers, texts and lists in Save's order.
  add({"Name", "Name", K::Text, {}, 0, 0,
       [](const TTask& t) { return T(t.Name); }, [](TTask& t, const TSettingValue& v) { t.Name = v.Text; }});
  add({"RealTimeEnabled", "Real-time synchronisation", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.RealtimeEnabled); },
       [](TTask& t, const TSettingValue& v) { t.RealtimeEnabled = v.Bool; }});
  add({"SyncMethod", "Method", K::Choice, kMethods, 0, 0,
       [](const TTask& t) { return I(t.SyncMethod.Value); },
       [](TTask& t, const TSettingValue& v) { t.SyncMethod.Value = static_cast<TSyncMethodValue>(v.Integer); }});
  add({"SourceFolder", "Source folders", K::List, {}, 0, 0,
       [](const TTask& t) { return L(t.TaskFolder.SourceFolder()); },
       [](TTask& t, const TSettingValue& v) { t.TaskFolder.SourceFolder() = v.List; }});
  add({"TargetFolder", "Target folders", K::List, {}, 0, 0,
       [](const TTask& t) { return L(t.TaskFolder.TargetFolder()); },
       [](TTask& t, const TSettingValue& v) { t.TaskFolder.TargetFolder() = v.List; }});
  add({"Inclusion", "Include only", K::List, {}, 0, 0,
       [](const TTask& t) { return L(t.Inclusion.Value()); },
       [](TTask& t, const TSettingValue& v) { t.Inclusion.SetValue(v.List); }});
  add({"Exclusion", "Exclude", K::List, {}, 0, 0,
       [](const TTask& t) { return L(t.Exclusion.Value()); },
       [](TTask& t, const TSettingValue& v) { t.Exclusion.SetValue(v.List); }});
  add({"ExcludeSystem", "Exclude special files", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.Exclusion.SystemFile); },
       [](TTask& t, const TSettingValue& v) { t.Exclusion.SystemFile = v.Bool; }});
  add({"ExcludeHidden", "Exclude hidden files", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.Exclusion.HiddenFile); },
       [](TTask& t, const TSettingValue& v) { t.Exclusion.HiddenFile = v.Bool; }});
  add({"ExcludeReadOnly", "Exclude read-only files", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.Exclusion.ReadOnlyFile); },
       [](TTask& t, const TSettingValue& v) { t.Exclusion.ReadOnlyFile = v.Bool; }});
  add({"ExcludeEmptyFolder", "Exclude empty folders", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.Exclusion.EmptyFolder); },
       [](TTask& t, const TSettingValue& v) { t.Exclusion.EmptyFolder = v.Bool; }});
  add({"NoExtFiles", "Exclude files without extension", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.Exclusion.NoExtFiles); },
       [](TTask& t, const TSettingValue& v) { t.Exclusion.NoExtFiles = v.Bool; }});
  add({"ExcludeSubFolder", "Exclude sub-folders", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.Exclusion.SubFolders); },
       [](TTask& t, const TSettingValue& v) { t.Exclusion.SubFolders = v.Bool; }});
  add({"SmallerSize", "Exclude files smaller than (KiB)", K::Integer, {}, 0, kInt32Max,
       [](const TTask& t) { return I(t.Exclusion.SmallSize); },
       [](TTask& t, const TSettingValue& v) { t.Exclusion.SmallSize = v.Integer; }});
  add({"GreaterSize", "Exclude files larger than (KiB)", K::Integer, {}, 0, kInt32Max,
       [](const TTask& t) { return I(t.Exclusion.GreaterSize); },
       [](TTask& t, const TSettingValue& v) { t.Exclusion.GreaterSize = v.Integer; }});
  add({"DateBeforeEnabled", "Exclude files modified before", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.Exclusion.BeforeDateEnabled); },
       [](TTask& t, const TSettingValue& v) { t.Exclusion.BeforeDateEnabled = v.Bool; }});
  // The key of each date must be its switch's key without "Enabled", because SettingWords finds
  // the switch by appending "Enabled".
  add({"DateBefore", "Modified-before date", K::DateTime, {}, 0, 0,
       [](const TTask& t) { return D(t.Exclusion.BeforeDate); },
       [](TTask& t, const TSettingValue& v) { t.Exclusion.BeforeDate = v.DateTime; }});
  add({"DateAfterEnabled", "Exclude files modified after", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.Exclusion.AfterDateEnabled); },
       [](TTask& t, const TSettingValue& v) { t.Exclusion.AfterDateEnabled = v.Bool; }});
  add({"DateAfter", "Modified-after date", K::DateTime, {}, 0, 0,
       [](const TTask& t) { return D(t.Exclusion.AfterDate); },
       [](TTask& t, const TSettingValue& v) { t.Exclusion.AfterDate = v.DateTime; }});
  add({"DaysOlder", "Exclude files older than (days)", K::Integer, {}, 0, kInt32Max,
       [](const TTask& t) { return I(t.Exclusion.OlderDays); },
       [](TTask& t, const TSettingValue& v) { t.Exclusion.OlderDays = static_cast<int32_t>(v.Integer); }});
  add({"LogType", "Log", K::Choice, kLogTypes, 0, 0,
       [](const TTask& t) { return I(t.LogFile.LogType); },
       [](TTask& t, const TSettingValue& v) { t.LogFile.LogType = static_cast<TLogType>(v.Integer); }});
  add({"LogFilePath", "Log file", K::Text, {}, 0, 0,
       [](const TTask& t) { return T(t.LogFile.LogFilePath); },
       [](TTask& t, const TSettingValue& v) { t.LogFile.LogFilePath = v.Text; }});
  add({"LogFolder", "Log folder (one file per run)", K::Text, {}, 0, 0,
       [](const TTask& t) { return T(t.LogFile.LogsFolder); },
       [](TTask& t, const TSettingValue& v) { t.LogFile.LogsFolder = v.Text; }});
  add({"LogOnlyLastSync", "Log keeps only the last run", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.LogFile.OnlyLastSync); },
       [](TTask& t, const TSettingValue& v) { t.LogFile.OnlyLastSync = v.Bool; }});
  add({"LogDynamicFilePath", "Log file name per run", K::Text, {}, 0, 0,
       [](const TTask& t) { return T(t.LogFile.DynamicLogFilePath); },
       [](TTask& t, const TSettingValue& v) { t.LogFile.DynamicLogFilePath = v.Text; }});
  add({"LogFileSizeLimitation", "Log size limited", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.LogFile.SizeLimitation); },
       [](TTask& t, const TSettingValue& v) { t.LogFile.SizeLimitation = v.Bool; }});
  add({"LogFileSize", "Log size limit (KiB)", K::Integer, {}, 0, kInt32Max,
       [](const TTask& t) { return I(t.LogFile.LogFileSize); },
       [](TTask& t, const TSettingValue& v) { t.LogFile.LogFileSize = v.Integer; }});
  // The only integer setting with a lower bound above 0, so ThreadNumber=0 is refused.
  add({"ThreadNumber", "Copy threads", K::Integer, {}, 1, kMaxThreads,
       [](const TTask& t) { return I(t.ThreadNumber); },
       [](TTask& t, const TSettingValue& v) { t.ThreadNumber = static_cast<int32_t>(v.Integer); }});
  add({"SourceNameConv", "Rename on the source side", K::Choice, kNameConversions, 0, 0,
       [](const TTask& t) { return I(t.SourceNameConversion); },
       [](TTask& t, const TSettingValue& v) { t.SourceNameConversion = static_cast<TNameConversion>(v.Integer); }});
  add({"SourceNameRule", "Source renaming rule", K::Text, {}, 0, 0,
       [](const TTask& t) { return T(t.SourceNameRule); },
       [](TTask& t, const TSettingValue& v) { t.SourceNameRule = v.Text; }});
  add({"TargetNameConv", "Rename on the target side", K::Choice, kNameConversions, 0, 0,
       [](const TTask& t) { return I(t.TargetNameConversion); },
       [](TTask& t, const TSettingValue& v) { t.TargetNameConversion = static_cast<TNameConversion>(v.Integer); }});
  add({"TargetNameRule", "Target renaming rule", K::Text, {}, 0, 0,
       [](const TTask& t) { return T(t.TargetNameRule); },
       [](TTask& t, const TSettingValue& v) { t.TargetNameRule = v.Text; }});
  add({"RenameInterval", "Keep a custom name for (seconds)", K::Integer, {}, 0, kInt32Max,
       [](const TTask& t) { return I(t.RenameInterval); },
       [](TTask& t, const TSettingValue& v) { t.RenameInterval = static_cast<int32_t>(v.Integer); }});
  add({"TimeAccuracy", "Time tolerance (seconds)", K::Integer, {}, 0, kInt32Max,
       [](const TTask& t) { return I(t.TimeAccuracy); },
       [](TTask& t, const TSettingValue& v) { t.TimeAccuracy = static_cast<int32_t>(v.Integer); }});
  add({"RenameRules", "Rename rules", K::List, {}, 0, 0,
       [](const TTask& t) { return L(t.RenameRules); },
       [](TTask& t, const TSettingValue& v) { t.RenameRules = v.List; }});
  add({"UseRecyclebin", "Deleted files go to the Trash", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.UseRecycleBin); },
       [](TTask& t, const TSettingValue& v) { t.UseRecycleBin = v.Bool; }});
  add({"CopyPermission", "Copy permissions", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.CopyPermission); },
       [](TTask& t, const TSettingValue& v) { t.CopyPermission = v.Bool; }});
  add({"Verification", "Verify copies", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.Verification); },
       [](TTask& t, const TSettingValue& v) { t.Verification = v.Bool; }});
  add({"ConflictOption", "Conflicts", K::Choice, kConflicts, 0, 0,
       [](const TTask& t) { return I(t.ConflictOption); },
       [](TTask& t, const TSettingValue& v) { t.ConflictOption = static_cast<TConflictOption>(v.Integer); }});
  add({"SpeedOption", "Copy throttle", K::Integer, {}, 0, kInt32Max,
       [](const TTask& t) { return I(t.SpeedOpt); },
       [](TTask& t, const TSettingValue& v) { t.SpeedOpt = static_cast<int32_t>(v.Integer); }});
  add({"RealtimeDelay", "Real-time delay (ms)", K::Integer, {}, 0, kInt32Max,
       [](const TTask& t) { return I(t.RealTimeDelay); },
       [](TTask& t, const TSettingValue& v) { t.RealTimeDelay = static_cast<int32_t>(v.Integer); }});
  add({"UseServ", "Use the server connection", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.UseServer); },
       [](TTask& t, const TSettingValue& v) { t.UseServer = v.Bool; }});
  add({"IndividualSourceFile", "Individual source files", K::List, {}, 0, 0,
       [](const TTask& t) { return L(t.IndividualFiles.SourceFiles); },
       [](TTask& t, const TSettingValue& v) { t.IndividualFiles.SourceFiles = v.List; }});
  add({"IndividualTargetFile", "Individual target files", K::List, {}, 0, 0,
       [](const TTask& t) { return L(t.IndividualFiles.TargetFiles); },
       [](TTask& t, const TSettingValue& v) { t.IndividualFiles.TargetFiles = v.List; }});
  add({"ComparisonRule", "Compare files by", K::Choice, kComparisons, 0, 0,
       [](const TTask& t) { return I(t.ComparisonRule); },
       [](TTask& t, const TSettingValue& v) { t.ComparisonRule = static_cast<TComparisonRule>(v.Integer); }});
  add({"NotifyCondition", "E-mail notification", K::Choice, kNotifyConditions, 0, 0,
       [](const TTask& t) { return I(t.NotifyCondition); },
       [](TTask& t, const TSettingValue& v) { t.NotifyCondition = static_cast<TNotifyCondition>(v.Integer); }});
  add({"NotifyOnSuccess", "E-mail on success", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.NotifyOnSuccess); },
       [](TTask& t, const TSettingValue& v) { t.NotifyOnSuccess = v.Bool; }});
  add({"NotifyOnFailure", "E-mail on failure", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.NotifyOnFailure); },
       [](TTask& t, const TSettingValue& v) { t.NotifyOnFailure = v.Bool; }});
  add({"NotifyOnNoFile", "No e-mail when nothing changed", K::Bool, {}, 0, 0,
       [](const TTask& t) { return B(t.NotifyNotSendNoFileSync); },
       [](TTask& t, const TSettingValue& v) { t.NotifyNotSendNoFileSync = v.Bool; }});
  return s;
}

// Every rejected value goes through here with kExitBadValue. [[noreturn]] lets the callers go on
// without a return after the call.
[[noreturn]] void Bad(const std::string& what) { throw TControllerError(kExitBadValue, what); }

// `key` is the key as typed, with any list index, and is used only in messages. `where` repeats
// the whole KEY=VALUE in them.
TSettingValue ParseScalar(const TSetting& setting, const std::string& key, const std::string& text) {
  TSettingValue v;
  const std::string where = key + "=" + text;
  switch (setting.Kind) {
    case K::Text:
    case K::List:
      if (text.find_first_of("\r\n") != std::string::npos) Bad(key + ": a value cannot hold a line break");
      if (text.size() > TIniFileEx::MaxValueLength)
        Bad(key + ": a value can be at most " + std::to_string(TIniFileEx::MaxValueLength) + " bytes long");
      // A list value also becomes a one-entry list, which ApplySettings uses when the key has no
      // index. Text is filled for both kinds.
      if (setting.Kind == K::List) v.List = {text};
      v.Text = text;
      return v;
    case K::Bool: {
      // Words are matched after trimming and lowering case, so " Yes " counts. Any whole number is
      // accepted as well, with non-zero meaning yes: "2" gives true.
      const std::string word = LowerCase(Trim(text));
      int32_t n = 0;
      if (word == "yes" || word == "true" || word == "on") v.Bool = true;
      else if (word == "no" || word == "false" || word == "off") v.Bool = false;
      else if (TryStrToInt(word, n, true)) v.Bool = n != 0;
      else Bad(where + ": not a yes/no value (use 1 or 0, yes or no)");
      return v;
    }
    case K::Integer: {
      int32_t n = 0;
      if (!TryStrToInt(Trim(text), n, true)) Bad(where + ": not a whole number");
      // The bounds come from the table entry: ThreadNumber=65 gives "must be from 1 to 64".
      if (n < setting.Min || n > setting.Max)
        Bad(where + ": must be from " + std::to_string(setting.Min) + " to " + std::to_string(setting.Max));
      v.Integer = n;
      return v;
    }
    case K::Choice: {
      const std::string word = Trim(text);
      // Words are matched first, ignoring case, then numbers: SyncMethod=Mirror and SyncMethod=2
      // both store 2.
      for (size_t i = 0; i < setting.Choices.size(); ++i)
        if (SameText(word, setting.Choices[i])) {
          v.Integer = static_cast<int64_t>(i);
          return v;
        }
      int32_t n = 0;
      if (TryStrToInt(word, n, true) && n >= 0 && static_cast<size_t>(n) < setting.Choices.size()) {
        v.Integer = n;
        return v;
      }
      std::string words;
      for (size_t i = 0; i < setting.Choices.size(); ++i)
        words += (i ? ", " : "") + std::string(setting.Choices[i]);
      // SyncMethod=5 lists all five words and adds "(or 0 to 4)". Bad does not return, so nothing
      // falls through to the next case.
      Bad(where + ": must be one of " + words + " (or 0 to " + std::to_string(setting.Choices.size() - 1) + ")");
    }
    case K::DateTime:
      if (!TryTextToDateTime(text, v.DateTime)) Bad(where + ": not a date (yyyy-mm-dd or yyyy-mm-dd hh:nn[:ss])");
      return v;
  }
  return v;
}

// "SourceFolder12" -> ("SourceFolder", 12); a list key without a number -> (key, -1).
const TSetting* SplitListKey(const std::string& key, long& index) {
  index = -1;
  // A key that names a setting outright wins, so a key ending in digits is split only when no
  // setting has that whole name.
  if (const TSetting* s = FindSetting(key)) return s;
  size_t digits = key.size();
  while (digits > 0 && key[digits - 1] >= '0' && key[digits - 1] <= '9') --digits;
  // Rejected are keys with no trailing digits, keys made only of digits, and keys with more than
  // six digits, which keeps the std::stol below within range. For example "SourceFolder12" splits
  // into "SourceFolder" and 12.
  if (digits == key.size() || digits == 0 || key.size() - digits > 6) return nullptr;
  const TSetting* s = FindSetting(key.substr(0, digits));
  // Only list settings take an index, so "ThreadNumber3" counts as unknown.
  if (!s || s->Kind != K::List) return nullptr;
  index = std::stol(key.substr(digits));
  return s;
}

bool IsLocalFolderText(const std::string& folder) {
  // Empty text, remote paths and share paths all count as not local.
  return !folder.empty() && !IsRemotePath(folder) && !IsSharePath(folder);
}

}  // namespace

const std::vector<TSetting>& TaskSettings() {
  // Built on the first call; the initialization of a function-local static is thread-safe in
  // C++11. The vector never changes afterwards, so the pointers from FindSetting stay valid.
  static const std::vector<TSetting> settings = MakeSettings();
  return settings;
}

const TSetting* FindSetting(const std::string& key) {
  for (const TSetting& s : TaskSettings())
    if (SameText(s.Key, key)) return &s;
  return nullptr;
}

TSettingAssignment ParseAssignment(const std::string& text) {
  const size_t eq = text.find('=');
  // Splits at the first '=', so "Name=a=b" sets Name to "a=b". An empty value is allowed, since it
  // empties a list or removes an entry.
  if (eq == std::string::npos || eq == 0) Bad("\"" + text + "\" is not KEY=VALUE");
  return {text.substr(0, eq), text.substr(eq + 1)};
}

// Assignments are applied one at a time and in the order given, so a later one to the same key
// overrides an earlier one. When a later assignment throws, the earlier ones are already in the
// in-memory task.
void ApplySettings(TTask& task, const std::vector<TSettingAssignment>& assignments) {
  std::vector<std::string> foldersGiven;
  for (const TSettingAssignment& a : assignments) {
    long index = -1;
    const TSetting* setting = SplitListKey(a.Key, index);
    if (!setting) {
      // Keys that look like logins, jobs or the ID get their own messages before the generic
      // "unknown setting".
      if (StartsText("NetworkLogin", a.Key) || StartsText("Job", a.Key))
        Bad(a.Key + ": network logins and additional jobs cannot be changed with this command");
      if (SameText(a.Key, "ID")) Bad("ID: a task's identifier cannot be changed (clone makes a copy with a new one)");
      Bad("unknown setting \"" + a.Key + "\" (quillmere show TASK --json lists the keys)");
    }
    const std::string key = setting->Key;
    // Also run for indexed list entries, so each entry gets the line-break and length checks even
    // though only a.Value is used there.
    TSettingValue value = ParseScalar(*setting, a.Key, a.Value);
    if (setting->Kind == K::List) {
      // List edits work on a copy of the current list, and Set then writes the whole list back.
      TSettingValue current = setting->Get(task);
      if (index < 0) {
        current.List = a.Value.empty() ? std::vector<std::string>{} : value.List;
      } else if (static_cast<size_t>(index) > current.List.size()) {
        Bad(a.Key + ": " + key + " has " + std::to_string(current.List.size()) + " entries; give " + key +
            std::to_string(current.List.size()) + " to add one");
      } else if (a.Value.empty()) {
        // An empty value at index == size falls into this branch and removes nothing.
        if (static_cast<size_t>(index) < current.List.size()) current.List.erase(current.List.begin() + index);
      } else if (static_cast<size_t>(index) == current.List.size()) {
        current.List.push_back(a.Value);
      } else {
        current.List[index] = a.Value;
      }
      value = current;
      // Only non-empty folder values are checked and recorded, so clearing a folder skips both
      // checks.
      if (IsFolderKey(key) && !a.Value.empty()) {
        // The engine never sends a password written into an address (it refuses the run),
        // so one is not stored in the task file in the clear either.
        if (FolderDisplayText(a.Value) != a.Value)
          Bad(FolderDisplayText(a.Value) + ": a password written into a server address is never used; give the "
              "login name alone and put the password in ~/.netrc (or use an SSH key)");
        // Recorded so that the existence check below looks only at folders named in this command.
        foldersGiven.push_back(a.Value);
      }
    } else if (key == "Name") {
      if (Trim(a.Value).empty()) Bad("Name: a task needs a name");
      value.Text = Trim(a.Value);  // read back trimmed anyway
    }
    setting->Set(task, value);
  }

  // These checks run only after all assignments, so "SourceFolder1=a TargetFolder1=b" can add a
  // pair in one command even though either assignment alone would leave the counts unequal.
  const auto& sources = task.TaskFolder.SourceFolder();
  const auto& targets = task.TaskFolder.TargetFolder();
  if (sources.size() != targets.size())
    Bad("the task would have " + std::to_string(sources.size()) + " source folders and " +
        std::to_string(targets.size()) + " target folders; give both folders of each pair");
  if (sources.empty()) Bad("a task needs at least one folder pair (a source and a target folder)");
  for (size_t i = 0; i < sources.size(); ++i)
    if (sources[i].empty() || targets[i].empty())
      Bad("folder pair " + std::to_string(i + 1) + " lacks its " + (sources[i].empty() ? "source" : "target") + " folder");
  // The name is checked against other tasks only when the task has an owner.
  if (task.Owner() && task.Owner()->FindDuplicatedName(task.ID(), task.Name))
    Bad("another task is named \"" + task.Name + "\" already");

  // Folders named by this command must be there (after variables and labels are
  // resolved); folders on servers and shares are reached only when a run starts.
  task.TaskFolder.UpdateRealFolders();
  for (int i = 0; i < task.TaskFolder.FolderCount(); ++i) {
    for (const bool source : {true, false}) {
      const std::string& text = source ? sources[i] : targets[i];
      // Folders that this command did not name are not checked, so a folder that is already
      // missing does not block unrelated changes.
      if (std::find(foldersGiven.begin(), foldersGiven.end(), text) == foldersGiven.end()) continue;
      if (!IsLocalFolderText(text)) continue;
      const std::string real = source ? task.TaskFolder.GetRealSourceFolder(i) : task.TaskFolder.GetRealTargetFolder(i);
      if (!platform::FolderExists(real))
        throw TControllerError(kExitNoFolder, std::string(source ? "source" : "target") + " folder " + text +
                                                  (real != text ? " (" + real + ")" : "") + " does not exist");
    }
  }
}

std::string ChoiceWord(const char* key, int64_t ordinal) {
  const TSetting* s = FindSetting(key);
  // An unknown key or an ordinal outside the table gives "unknown (n)": a stored 9 for SyncMethod
  // shows "unknown (9)".
  if (!s || ordinal < 0 || static_cast<size_t>(ordinal) >= s->Choices.size()) return "unknown (" + std::to_string(ordinal) + ")";
  return s->Choices[ordinal];
}

std::string SettingWords(const TSetting& setting, const TTask& task) {
  const TSettingValue v = setting.Get(task);
  const std::string key = setting.Key;
  switch (setting.Kind) {
    case K::Text: return v.Text.empty() ? "(none)" : v.Text;
    case K::Bool: return v.Bool ? "yes" : "no";
    case K::Integer:
      // Zero and below get words only for the listed keys. SmallerSize 0 reads "0 (off)", while
      // other integers, such as RealtimeDelay 0, print just the number.
      if (v.Integer <= 0) {
        // What a zero means for the settings where it switches something off.
        static const std::pair<const char*, const char*> zeros[] = {
            {"SmallerSize", "0 (off)"}, {"GreaterSize", "0 (off)"}, {"DaysOlder", "0 (off)"},
            {"TimeAccuracy", "0 (the default tolerance)"}, {"SpeedOption", "0 (full speed)"}};
        for (const auto& [k, words] : zeros)
          if (key == k) return words;
      }
      return std::to_string(v.Integer);
    case K::Choice: {
      std::string words = ChoiceWord(setting.Key, v.Integer);
      // SyncMethod takes its explanation from the task's own SyncMethod.Description() instead of
      // ChoiceExplanation.
      std::string more = key == "SyncMethod" ? task.SyncMethod.Description() : ChoiceExplanation(key, v.Integer);
      return more.empty() ? words : words + " (" + more + ")";
    }
    case K::List: {
      const std::vector<std::string> shown = IsFolderKey(key) ? FolderTexts(v.List) : v.List;
      // Folders are joined with ", " and other lists with "; ".
      return shown.empty() ? "(none)" : JoinStrings(shown, IsFolderKey(key) ? ", " : "; ");
    }
    case K::DateTime: {
      // Only used while its switch (DateBeforeEnabled, DateAfterEnabled) is on.
      const TSetting* enabled = FindSetting(key + "Enabled");
      // "DateBefore" finds "DateBeforeEnabled". When no such switch exists, the date is always
      // shown.
      if (enabled && !enabled->Get(task).Bool) return "(not used)";
      return DateTimeToText(v.DateTime);
    }
  }
  return "";
}

// Choices are written as words rather than numbers and folders as display text. Dates are always
// written, even when their switch is off, unlike in SettingWords.
void WriteSettingJson(TJsonWriter& json, const TSetting& setting, const TTask& task) {
  const TSettingValue v = setting.Get(task);
  switch (setting.Kind) {
    case K::Text: json.String(v.Text); break;
    case K::Bool: json.Bool(v.Bool); break;
    case K::Integer: json.Number(v.Integer); break;
    case K::Choice: json.String(ChoiceWord(setting.Key, v.Integer)); break;
    case K::List: json.Strings(IsFolderKey(setting.Key) ? FolderTexts(v.List) : v.List); break;
    case K::DateTime: json.String(DateTimeToText(v.DateTime)); break;
  }
}
