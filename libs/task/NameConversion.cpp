#include "libs/task/NameConversion.h"

#include "libs/base/StrUtils.h"
#include "libs/compare/FileItem.h"

namespace {

// Offsets into a path: where its name starts (after the last "/") and where the
// extension of that name starts (its last "."; the end when it has none).
struct TPathParts {
  size_t NameStart;
  size_t ExtStart;
};

TPathParts PartsOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  const size_t extStart = (dot == std::string_view::npos || dot < nameStart) ? path.size() : dot;
  return {nameStart, extStart};
}

std::string Capitalize(std::string_view path) {
  std::string out(path);
  const size_t start = PartsOf(path).NameStart;
  for (size_t i = start; i < out.size(); ++i)
    if (i == start || out[i - 1] == ' ') out[i] = AsciiUpper(out[i]);
  return out;
}

std::string ChangeCase(std::string_view path, bool upper) {
  std::string out(path);
  for (size_t i = PartsOf(path).NameStart; i < out.size(); ++i)
    out[i] = upper ? AsciiUpper(out[i]) : AsciiLower(out[i]);
  return out;
}

std::string ChangeExtensions(std::string_view path, const std::vector<std::string>& pairs) {
  std::string out(path);
  // One pair after another: a later pair may convert what an earlier one made.
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    const TPathParts parts = PartsOf(out);
    if (SameText(std::string_view(out).substr(parts.ExtStart), "." + pairs[i]))
      out = out.substr(0, parts.ExtStart) + "." + pairs[i + 1];
  }
  return out;
}

// Where the rule holds "%N", at most one character and "%": the counter is used.
bool RuleUsesCounter(std::string_view rule) {
  for (size_t i = 0; i + 2 < rule.size(); ++i) {
    if (rule[i] != '%' || AsciiUpper(rule[i + 1]) != 'N') continue;
    if (rule[i + 2] == '%') return true;
    // One character may be a multi-byte UTF-8 sequence.
    size_t len = 1;
    const auto lead = static_cast<unsigned char>(rule[i + 2]);
    if (lead >= 0xF0) len = 4;
    else if (lead >= 0xE0) len = 3;
    else if (lead >= 0xC0) len = 2;
    if (rule[i + 2] != '\n' && i + 2 + len < rule.size() && rule[i + 2 + len] == '%') return true;
  }
  return false;
}

// The pattern conversion's new path; `entry` is the history entry of the file or
// null. Counting stores the new counter back into the entry.
std::string BuildFromRule(std::string_view path, std::string_view rule, TRenameHistory* entry,
                          TDateTime now) {
  const TPathParts parts = PartsOf(path);
  const std::string_view folder = path.substr(0, parts.NameStart);
  const std::string_view stem = path.substr(parts.NameStart, parts.ExtStart - parts.NameStart);
  const std::string_view ext = path.substr(parts.ExtStart);
  const TDateParts d = DecodeDateTime(now);

  std::string text(rule);
  text = StringReplaceAll(text, "%FN%", stem, true);
  text = StringReplaceAll(text, "%DATE%", Format("%.4d%.2d%.2d", d.Year, d.Month, d.Day), true);
  text = StringReplaceAll(text, "%TIME%", Format("%.2d%.2d%.2d", d.Hour, d.Minute, d.Second), true);
  text = StringReplaceAll(
      text, "%DATETIME%",
      Format("%.4d%.2d%.2d %.2d%.2d%.2d", d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second), true);
  if (RuleUsesCounter(rule)) {
    int32_t counter = 1;
    if (entry) {
      counter = entry->LastIndex + 1;
      entry->LastIndex = counter;
    }
    for (int digits = 1; digits <= 9; ++digits)
      text = StringReplaceAll(text, Format("%%N%d%%", digits), Format("%.*d", digits, counter), true);
  }
  return std::string(folder) + text + std::string(ext);
}

std::string Customize(std::string_view path, std::string_view rule, std::string_view otherSidePath,
                      TRenameHistoryList& history, int32_t renameInterval, TDateTime now,
                      TRenameHistory** usedEntry) {
  // Keyed by the other side's path, byte for byte (see RenameHistory.h).
  TRenameHistory* entry = history.Find(std::string(otherSidePath));
  if (usedEntry) *usedEntry = entry;
  if (!entry) return BuildFromRule(path, rule, nullptr, now);
  // Within the interval the file keeps the name it was given.
  if (MilliSecondsBetween(entry->Timestamp, now) < static_cast<int64_t>(renameInterval) * 1000)
    return entry->LastName;
  std::string result = BuildFromRule(path, rule, entry, now);
  entry->LastName = result;
  entry->Timestamp = now;
  return result;
}

}  // namespace

std::vector<std::string> ParseExtensionPairs(std::string_view rule) {
  std::vector<std::string> pairs;
  for (const std::string& part : SplitString(rule, ";")) {
    if (part.empty()) continue;
    std::vector<std::string> fromTo = SplitString(part, "=");
    if (fromTo.size() != 2) continue;
    pairs.push_back(std::move(fromTo[0]));
    pairs.push_back(std::move(fromTo[1]));
  }
  return pairs;
}

std::string ConvertSidePath(std::string_view path, TNameConversion conversion, std::string_view rule,
                            const std::vector<std::string>& extensionPairs,
                            std::string_view otherSidePath, TRenameHistoryList& history,
                            int32_t renameInterval, TDateTime now, TRenameHistory** usedEntry) {
  if (usedEntry) *usedEntry = nullptr;
  switch (conversion) {
    case ncCapitalize:
      return Capitalize(path);
    case ncLowercase:
      return ChangeCase(path, false);
    case ncUppercase:
      return ChangeCase(path, true);
    case ncChangeExt:
      return ChangeExtensions(path, extensionPairs);
    case ncCustomize:
      // An empty pattern would give every file of a folder the same name, each
      // copy overwriting the one before: it converts nothing.
      if (rule.empty()) break;
      return Customize(path, rule, otherSidePath, history, renameInterval, now, usedEntry);
    case ncNo:
      break;
  }
  return std::string(path);
}

void TNameConversionRules::RefreshRenameRules() {
  if (TargetNameConversion == ncChangeExt) FTargetExtensionPairs = ParseExtensionPairs(TargetNameRule);
  if (SourceNameConversion == ncChangeExt) FSourceExtensionPairs = ParseExtensionPairs(SourceNameRule);
}

namespace {

std::string_view FolderOf(std::string_view path) { return path.substr(0, PartsOf(path).NameStart); }

bool IsPattern(TNameConversion conversion, std::string_view rule) {
  return conversion == ncCustomize && !rule.empty();
}

}  // namespace

std::string TNameConversionRules::SideBase(const TFileItem& item, bool target) const {
  // The side's folder as it is (a converted folder carries its contents) and the name the
  // entry has on the other side: converting from the other side's name makes a second
  // conversion give the same result as the first.
  std::string base;
  const TFileItem* parent = item.ParentItem();
  if (target) parent->AppendTargetFileName(base);
  else parent->AppendSourceFileName(base);
  if (base.empty() || base.back() != '/') base.push_back('/');
  base.append(target ? item.SourceName() : item.TargetName());
  return base;
}

std::string TNameConversionRules::ConvertSide(TFileItem& item, bool target, TDateTime now,
                                              TRenameHistory** usedEntry) {
  const TNameConversion conversion = target ? TargetNameConversion : SourceNameConversion;
  const std::string& rule = target ? TargetNameRule : SourceNameRule;
  const std::string base = SideBase(item, target);
  const std::string other = target ? item.SourceFileName() : item.TargetFileName();
  if (!IsPattern(conversion, rule))
    return ConvertSidePath(base, conversion, rule, target ? FTargetExtensionPairs : FSourceExtensionPairs,
                           other, FRenameHistory, RenameInterval, now);
  TRenameHistory* entry = FRenameHistory.Find(other);
  if (usedEntry) *usedEntry = entry;
  // The copy written before (in this folder): the entry pairs with it, whatever the date
  // or the counter would give today.
  if (entry && FolderOf(entry->LastName) == FolderOf(base)) return entry->LastName;
  TRenameHistory fresh = entry ? *entry : TRenameHistory{};
  std::string name = BuildFromRule(base, rule, entry ? &fresh : nullptr, now);
  if (!entry) fresh.LastIndex = RuleUsesCounter(rule) ? 1 : 0;
  fresh.LastName = name;
  fresh.Timestamp = now;
  // Joins the history once the copy is written under it (RecordWrittenName).
  FPending[&item] = {other, fresh};
  return name;
}

TRenameHistory* TNameConversionRules::ConvertFileName(TFileItem& item) {
  return ConvertFileName(item, Now());
}

TRenameHistory* TNameConversionRules::ConvertFileName(TFileItem& item, TDateTime now) {
  // A root item's names are the folders of the pair: renaming them would send the
  // whole tree somewhere the user never chose.
  if (!item.ParentItem()) return nullptr;
  // A conversion names what is written to a side, from the entry the other side holds.
  // Where the entry already exists its path keeps naming that file (reads, deletions and
  // the destination re-check must reach it).
  TRenameHistory* used = nullptr;
  if (TargetNameConversion != ncNo && !item.ExistsInTarget() && item.ExistsInSource())
    item.SetTargetFileName(ConvertSide(item, true, now, &used));
  if (SourceNameConversion != ncNo && !item.ExistsInSource() && item.ExistsInTarget())
    item.SetSourceFileName(ConvertSide(item, false, now, &used));
  return used;
}

bool TNameConversionRules::SourcePairName(const TFileItem& targetEntry, std::string& name) const {
  if (SourceNameConversion == ncNo || !targetEntry.ParentItem()) {
    name.assign(targetEntry.TargetName());
    return true;
  }
  const std::string base = SideBase(targetEntry, false);
  std::string path;
  if (IsPattern(SourceNameConversion, SourceNameRule)) {
    const TRenameHistory* entry = FRenameHistory.Find(targetEntry.TargetFileName());
    if (!entry || FolderOf(entry->LastName) != FolderOf(base)) return false;
    path = entry->LastName;
  } else {
    TRenameHistoryList none;
    path = ConvertSidePath(base, SourceNameConversion, SourceNameRule, FSourceExtensionPairs, {}, none,
                           RenameInterval, 0);
  }
  name = path.substr(PartsOf(path).NameStart);
  return true;
}

void TNameConversionRules::ReconvertAbsentSides(TFileItem& item, TDateTime now) {
  if (!item.ParentItem() || FPending.count(&item)) return;
  for (bool target : {true, false}) {
    const TNameConversion conversion = target ? TargetNameConversion : SourceNameConversion;
    const std::string& rule = target ? TargetNameRule : SourceNameRule;
    if (!IsPattern(conversion, rule)) continue;
    if (target ? item.ExistsInTarget() || !item.ExistsInSource() : item.ExistsInSource() || !item.ExistsInTarget())
      continue;
    const std::string other = target ? item.SourceFileName() : item.TargetFileName();
    TRenameHistory* entry = FRenameHistory.Find(other);
    const std::string current = target ? item.TargetFileName() : item.SourceFileName();
    // Only a name the history gave (the copy it names is gone): within the interval the
    // file keeps it, after it the rule gives a new one.
    if (!entry || entry->LastName != current) continue;
    if (MilliSecondsBetween(entry->Timestamp, now) < static_cast<int64_t>(RenameInterval) * 1000) continue;
    TRenameHistory fresh = *entry;
    std::string name = BuildFromRule(SideBase(item, target), rule, &fresh, now);
    fresh.LastName = name;
    fresh.Timestamp = now;
    FPending[&item] = {other, fresh};
    if (target) item.SetTargetFileName(name);
    else item.SetSourceFileName(name);
  }
}

bool TNameConversionRules::RecordWrittenName(const TFileItem& item) {
  auto it = FPending.find(&item);
  if (it == FPending.end()) return false;
  const TFileItemActionCategory category = item.ActionCategory();
  if (item.State != fsSuccessfully || (category != fcAdd && category != fcUpdate)) return false;
  // One entry per line group of the file: a name that holds a line end could not be read back.
  auto oneLine = [](const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; };
  const bool kept = oneLine(it->second.Key) && oneLine(it->second.Entry.LastName);
  if (kept) FRenameHistory.Set(it->second.Key, it->second.Entry);
  FPending.erase(it);
  if (kept) FRenameHistoryChanged = true;
  return kept;
}
