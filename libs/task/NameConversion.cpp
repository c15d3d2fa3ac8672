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

TRenameHistory* TNameConversionRules::ConvertFileName(TFileItem& item) {
  return ConvertFileName(item, Now());
}

TRenameHistory* TNameConversionRules::ConvertFileName(TFileItem& item, TDateTime now) {
  // A root item's names are the folders of the pair: renaming them would send the
  // whole tree somewhere the user never chose.
  if (!item.ParentItem()) return nullptr;
  // A conversion names what is written to a side. Where the entry already exists,
  // its path must keep naming that file: a converted path would point reads,
  // deletions and the destination re-check at a file that is not there (on Linux
  // even after a case conversion).
  TRenameHistory* used = nullptr;
  TRenameHistory* entry = nullptr;
  if (TargetNameConversion != ncNo && !item.ExistsInTarget()) {
    // The identity stays the pair as listed (frozen in the queue); only the paths
    // the transfer writes change. See the header on pairing at the next run.
    const std::string target = item.TargetFileName();
    item.SetTargetFileName(ConvertSidePath(target, TargetNameConversion, TargetNameRule,
                                           FTargetExtensionPairs, item.SourceFileName(),
                                           FRenameHistory, RenameInterval, now, &entry));
    if (entry) used = entry;
  }
  if (SourceNameConversion != ncNo && !item.ExistsInSource()) {
    const std::string source = item.SourceFileName();
    item.SetSourceFileName(ConvertSidePath(source, SourceNameConversion, SourceNameRule,
                                           FSourceExtensionPairs, item.TargetFileName(),
                                           FRenameHistory, RenameInterval, now, &entry));
    if (entry) used = entry;
  }
  return used;
}
