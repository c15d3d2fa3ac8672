// Name conversion: the names an entry gets on each side of a folder pair (upper
// or lower case, capitalised words, other extensions, or a pattern of the entry's
// name, the date, the time and a counter), with the rename history that lets a
// file converted again within RenameInterval keep the name it was given.
//
// TNameConversionRules holds the task's settings for both sides, the parsed
// extension pairs and the rename history; the task derives from it, so these are
// the task's own members (TTask.TargetNameConversion, TTask.ConvertFileName, ...).
//
// Pairing: names on Linux are compared byte for byte, so pairing a copy with its original
// is done through the conversion, never by folding letter case (folding would merge
// A.txt and a.txt, two files here). The listing names a source entry's item on the target
// side with its converted name (ConvertFileName), so the copy written before pairs with
// it. A case conversion or an extension change is a function of the original's name; a
// pattern name is not (date, time, counter), so the rename history records which
// original each written name came from (RecordWrittenName) and the task writes it back
// after the run. In two-way methods SourcePairName gives the same for the source side.
//
// Threads: not locked. Settings change on the thread that loads or edits the task;
// ConvertFileName, SourcePairName and ReconvertAbsentSides run on the check thread while
// it lists; RecordWrittenName on the main thread as items complete, which never overlaps
// a listing.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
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
  void ClearRenameHistory() {
    FRenameHistory.Clear();
    FRenameHistoryChanged = false;
  }
  // The history the task loads from its rename-history file.
  TRenameHistoryList& RenameHistory() { return FRenameHistory; }
  const std::vector<std::string>& TargetExtensionPairs() const { return FTargetExtensionPairs; }
  const std::vector<std::string>& SourceExtensionPairs() const { return FSourceExtensionPairs; }

  // Gives each side where the entry is absent (and the other side holds it) the path it
  // is to be written under: the side's folder and the other side's name, converted. A
  // pattern gives the history's name for the original when it has one (the copy written
  // before), else a new name that RecordWrittenName records once written. Applied once
  // per item per run (by the listing). Root items keep the folders the user chose.
  // Returns the history entry consulted, or null.
  TRenameHistory* ConvertFileName(TFileItem& item);
  TRenameHistory* ConvertFileName(TFileItem& item, TDateTime now);
  // Two-way pairing of a listed target entry (a probe item of its folder): the own name
  // the source entry it pairs with has, as the source conversion would write it (a
  // pattern: the history's name only). False when there is none.
  bool SourcePairName(const TFileItem& targetEntry, std::string& name) const;
  // After pairing: a side still absent whose name came from the history (its copy is
  // gone) is converted again when RenameInterval has passed since that name was given.
  void ReconvertAbsentSides(TFileItem& item, TDateTime now);
  // An item completed: a pattern name it wrote joins the history (key: the original's
  // path). True when the history changed.
  bool RecordWrittenName(const TFileItem& item);
  // Drops the names waiting for their copies (a new listing begins).
  void ForgetPendingNames() { FPending.clear(); }
  bool RenameHistoryChanged() const { return FRenameHistoryChanged; }
  void SetRenameHistoryChanged(bool value) { FRenameHistoryChanged = value; }
  bool HasNameConversion() const { return TargetNameConversion != ncNo || SourceNameConversion != ncNo; }

 private:
  std::vector<std::string> FTargetExtensionPairs;
  std::vector<std::string> FSourceExtensionPairs;
  TRenameHistoryList FRenameHistory;
  bool FRenameHistoryChanged = false;
  // A new pattern name given to an item, with the original it came from: recorded once
  // the item's copy is written.
  struct TPendingName {
    std::string Key;
    TRenameHistory Entry;
  };
  std::unordered_map<const TFileItem*, TPendingName> FPending;

  std::string SideBase(const TFileItem& item, bool target) const;
  std::string ConvertSide(TFileItem& item, bool target, TDateTime now, TRenameHistory** usedEntry);
};
