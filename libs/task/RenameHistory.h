// Rename history: the names that the pattern name conversion gave to files
// and which original each came from, kept in the task's "<id>.rename" file: read when the
// task is loaded, written back after a run that gave new names. The list owns its entries. Keys are paths and
// compared byte for byte: on Linux A.txt and a.txt are two files, and sharing one
// entry would give both the same converted name. Not locked: filled on the thread that
// loads the task, then used by the thread that converts names.
#pragma once

#include <string>
#include <map>
#include <vector>

#include "libs/base/DateTime.h"

struct TRenameHistory {
  std::string LastName;
  int LastIndex = 0;
  TDateTime Timestamp = 0;
};

class TRenameHistoryList {
 public:
  // Keeps the first entry for a key (later duplicates are not reachable by lookup
  // anyway), so the file's first group for a name wins.
  void Add(const std::string& key, const TRenameHistory& entry);
  // Adds or replaces the entry for a key.
  void Set(const std::string& key, const TRenameHistory& entry);
  TRenameHistory* Find(const std::string& key);
  const TRenameHistory* Find(const std::string& key) const;
  void Clear() { FItems.clear(); }
  size_t Count() const { return FItems.size(); }
  // In key order (byte for byte), so a rewritten file changes only where entries did.
  const std::map<std::string, TRenameHistory>& Items() const { return FItems; }

 private:
  std::map<std::string, TRenameHistory> FItems;
};

// Fills `list` from the lines of a rename-history file: groups of four lines (key,
// last name, last index, timestamp as a floating-point date-time). One to three
// lines after the last complete group are ignored; a last index that is not an
// integer reads as 0. A timestamp that does not convert fails the whole read:
// false, `error` names the line, and `list` is left empty.
bool ParseRenameHistory(const std::vector<std::string>& lines, TRenameHistoryList& list,
                        std::string& error);

// The file's text for `list`: per entry four lines (key, last name, last index, timestamp
// as a floating-point date-time with "." as the decimal separator), each ended by a line
// feed. ParseRenameHistory reads it back unchanged.
std::string FormatRenameHistory(const TRenameHistoryList& list);
