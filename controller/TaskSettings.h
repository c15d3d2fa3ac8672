// The settings of a task by their task-file keys: what kind of value each key holds,
// how a value given on the command line is read and checked, how it is shown in words
// and as JSON. `show`, `set` and `new` all go through this one table, so a key that can
// be shown can be set with the same name and the same checks.
//
// A value is checked as the task's Load reads it (integers may be written in decimal,
// 0x or $ hexadecimal; booleans as integers, 0 = off), but where Load would quietly
// fall back to a default, a command refuses the value instead: an enumeration outside
// its values, text where a number belongs, a thread count outside 1..64.
//
// List keys (folders, filters, rename rules, individual files) take "KEY=VALUE" for a
// list of that one element ("KEY=" empties it) or "KEYn=VALUE" for element n (n up to
// the list's length: one past the end appends; an empty VALUE removes element n).
// Network logins and additional jobs are shown but not set here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TTask;
class TJsonWriter;

enum class TSettingKind { Text, Bool, Integer, Choice, List, DateTime };

struct TSettingValue {
  bool Bool = false;
  int64_t Integer = 0;   // Integer and Choice (the ordinal)
  double DateTime = 0;
  std::string Text;
  std::vector<std::string> List;
};

struct TSetting {
  const char* Key;    // the task-file key
  const char* Label;  // in words, for show
  TSettingKind Kind;
  std::vector<const char*> Choices;  // Choice: the word of each ordinal
  int64_t Min = 0, Max = 0;          // Integer: the accepted range
  TSettingValue (*Get)(const TTask&);
  void (*Set)(TTask&, const TSettingValue&);
};

// Every settable key, in the order Save writes them.
const std::vector<TSetting>& TaskSettings();
// The setting of `key` (ASCII case ignored); null when there is none.
const TSetting* FindSetting(const std::string& key);

// One "KEY=VALUE" (or "KEYn=VALUE" for a list) to apply.
struct TSettingAssignment {
  std::string Key;
  std::string Value;
};

// Applies the assignments in order to `task` after checking each; then checks the task
// as a whole (folder lists of equal length, at least one folder pair, a name no other
// task of the group carries, local folders given here that exist). Throws
// TControllerError (kExitBadValue, or kExitNoFolder for a missing folder) at the first
// fault; the task object may then be half-changed, so the caller does not save it.
void ApplySettings(TTask& task, const std::vector<TSettingAssignment>& assignments);
// "KEY=VALUE" split; throws TControllerError(kExitBadValue) without "=" or key.
TSettingAssignment ParseAssignment(const std::string& text);

// The value of one setting in words ("yes", "two-way", "/a, /b", "(none)").
std::string SettingWords(const TSetting& setting, const TTask& task);
// The value as JSON (booleans, numbers, strings, arrays; folder texts without passwords).
void WriteSettingJson(TJsonWriter& json, const TSetting& setting, const TTask& task);

// The word of a choice setting's value (the method word of SyncMethod: "two-way").
std::string ChoiceWord(const char* key, int64_t ordinal);
