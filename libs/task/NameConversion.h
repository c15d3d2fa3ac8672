// Name conversion: the names an entry gets on each side of a folder pair (upper
// or lower case, capitalised words, other extensions, or a pattern of the entry's
// name, the date, the time and a counter), with the rename history that lets a
// file converted again within RenameInterval keep the name it was given.
//
// TNameConversionRules holds the task's settings for both sides, the parsed
// extension pairs and the rename history; the task derives from it, so these are
// the task's own members (TTask.TargetNameConversion, TTask.ConvertFileName, ...).
//
// Pairing on Linux: entries pair by their paths as listed, byte for byte. A name
// written in converted form is listed under that name at the next run, so it no
// longer pairs with the entry it came from; on Linux this holds for the case
// conversions too, because names that differ only in letter case are two files.
//
// Threads: not locked. Settings change on the thread that loads or edits the task;
// ConvertFileName (which updates history entries) runs on one thread at a time:
// the check thread while listing, the main thread when the queue hands out items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/DateTime.h"
#include "libs/base/TaskTypes.h"
#include "libs/task/RenameHistory.h"

class TFileItem;

// The pairs of a ncChangeExt rule such as "txt=doc;htm=html": from- and
// to-extension alternating. Parts without exactly one "=" are left out.
std::vector<std::string> ParseExtensionPairs(std::string_view rule);

// The new full path of one side. `otherSidePath` is the entry's full path on the
// other side, the rename history's key for ncCustomize. `usedEntry`, when given,
// receives the history entry consulted (null when none).
std::string ConvertSidePath(std::string_view path, TNameConversion conversion, std::string_view rule,
                            const std::vector<std::string>& extensionPairs,
                            std::string_view otherSidePath, TRenameHistoryList& history,
                            int32_t renameInterval, TDateTime now,
                            TRenameHistory** usedEntry = nullptr);

class TNameConversionRules {
 public:
  TNameConversion TargetNameConversion = ncNo;
  std::string TargetNameRule;
  TNameConversion SourceNameConversion = ncNo;
  std::string SourceNameRule;
  int32_t RenameInterval = 60;  // seconds a name given by ncCustomize is reused
  std::vector<std::string> RenameRules;  // kept with the task; no conversion reads it

  // Parses the ncChangeExt rules of both sides into their extension pairs.
  void RefreshRenameRules();
  // Releases every history entry.
  void ClearRenameHistory() { FRenameHistory.Clear(); }
  // The history the task loads from its rename-history file.
  TRenameHistoryList& RenameHistory() { return FRenameHistory; }
  const std::vector<std::string>& TargetExtensionPairs() const { return FTargetExtensionPairs; }
  const std::vector<std::string>& SourceExtensionPairs() const { return FSourceExtensionPairs; }

  // Converts the item's target path, then its source path, each only on a side
  // where the entry does not exist yet (it is about to be written there). Root
  // items keep the folders the user chose. Returns the history entry consulted
  // last, or null.
  TRenameHistory* ConvertFileName(TFileItem& item);
  TRenameHistory* ConvertFileName(TFileItem& item, TDateTime now);

 private:
  std::vector<std::string> FTargetExtensionPairs;
  std::vector<std::string> FSourceExtensionPairs;
  TRenameHistoryList FRenameHistory;
};
