/*
 * Wraps a TIniDocument for one file with typed reads and writes and a deferred save that replays
 * changes. The constructor keeps the exact bytes read in FDiskImage. Every write goes through
 * Apply, which edits FDoc at once and records the edit as a closure in FPending. Flush re-reads
 * the file; when another writer has changed it, Flush replays the pending closures onto that newer
 * text before writing.
 */
#include "libs/config/IniFileEx.h"

#include "libs/base/StrUtils.h"
#include "platform/AtomicFile.h"

namespace {

// The profile-file decoding: trimmed, enclosing quotes removed, length capped.
std::string DecodeValue(std::string_view raw) {
  // Surrounding quotes come off only after trimming and only as a matching pair: ` "a b" ` gives
  // "a b", while a lone '"' stays.
  std::string v = Trim(raw);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (v.size() > TIniFileEx::MaxValueLength) {
    // Cap by characters, never inside a UTF-8 sequence.
    size_t chars = 0, i = 0;
    for (; i < v.size(); ++i) {
      // Counts only bytes whose top bits are not 10, which are UTF-8 lead bytes and ASCII. The
      // loop stops at the lead byte of the first character over the cap, so the cut falls between
      // characters.
      if ((static_cast<unsigned char>(v[i]) & 0xC0) != 0x80) {
        if (chars == TIniFileEx::MaxValueLength) break;
        ++chars;
      }
    }
    v.resize(i);
  }
  return v;
}

std::string OneLine(std::string_view value) {
  std::string v(value);
  // A line end inside a value would end the entry early and let the rest parse as a new key or
  // section, so each one becomes a space.
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  return v;
}

std::string ListKey(std::string_view ident, size_t i) {
  return std::string(ident) + std::to_string(i);
}

}  // namespace

TIniFileEx::TIniFileEx(std::string fileName)
    : FFileName(std::move(fileName)), FFileMode(platform::KeepFileMode) {
  const auto r = platform::ReadWholeFile(FFileName, FDiskImage, &FLastError);
  // A read failure blocks every later save, so a file that exists but could not be read is never
  // overwritten with an empty document.
  FReadFailed = r == platform::TReadFileResult::Failed;
  if (r != platform::TReadFileResult::Ok) FDiskImage.clear();
  // A missing file starts as an empty document and is not treated as an error.
  if (r == platform::TReadFileResult::Missing) FLastError.clear();
  FDoc.Parse(FDiskImage);
}

TIniFileEx::~TIniFileEx() { UpdateFile(); }

void TIniFileEx::Apply(TChange change) {
  change(FDoc);
  FPending.push_back(std::move(change));
}

bool TIniFileEx::UpdateFile() { return Flush(false); }

bool TIniFileEx::UpdateFileInPlace() { return Flush(true); }

bool TIniFileEx::Flush(bool inPlace) {
  if (FPending.empty()) return true;
  if (FReadFailed) {
    FLastError = "Not writing \"" + FFileName + "\": it could not be read (" + FLastError + ")";
    return false;
  }
  std::string current;
  const auto r = platform::ReadWholeFile(FFileName, current, &FLastError);
  // On a failed re-read nothing is written and FPending stays, so a later flush can try again.
  if (r == platform::TReadFileResult::Failed) return false;
  if (r == platform::TReadFileResult::Missing) current.clear();
  if (current != FDiskImage) {
    // Someone else wrote the file since we read it: redo our changes on their version.
    TIniDocument fresh;
    fresh.Parse(current);
    for (const TChange& c : FPending) c(fresh);
    FDoc = std::move(fresh);
  }
  std::string bytes = FDoc.Serialize();
  bool written;
  // FOwnFile selects the platform's own-file writers; otherwise the atomic write gets FFileMode.
  // In both branches, inPlace selects the in-place rewrite.
  if (FOwnFile)
    written = inPlace ? platform::RewriteOwnFileInPlace(FFileName, bytes, &FLastError)
                      : platform::ReplaceOwnFile(FFileName, bytes, &FLastError);
  else
    written = inPlace ? platform::RewriteFileInPlace(FFileName, bytes, &FLastError)
                      : platform::WriteFileAtomic(FFileName, bytes, FFileMode, &FLastError);
  if (!written) return false;
  // The written bytes become the new base for comparison, so the next flush replays only edits
  // made after this one.
  FDiskImage = std::move(bytes);
  FPending.clear();
  FLastError.clear();
  return true;
}

std::string TIniFileEx::ReadString(std::string_view section, std::string_view ident,
                                   std::string_view def) const {
  const std::optional<std::string_view> raw = FDoc.Find(section, ident);
  // A key present with an empty value gives "", not `def`; only an absent key gives the default.
  return raw ? DecodeValue(*raw) : std::string(def);
}

bool TIniFileEx::WriteString(std::string_view section, std::string_view ident,
                             std::string_view value) {
  if (!TIniDocument::IsValidSectionName(section) || !TIniDocument::IsValidKeyName(ident))
    return false;
  // The closure owns copies of the names and the value, because a later Flush may replay it after
  // the caller's views are gone.
  Apply([s = std::string(section), k = std::string(ident), v = OneLine(value)](TIniDocument& d) {
    d.Set(s, k, v);
  });
  return true;
}

int32_t TIniFileEx::ReadInteger(std::string_view section, std::string_view ident,
                                int32_t def) const {
  int32_t v = 0;
  return TryStrToInt(ReadString(section, ident, ""), v, true) ? v : def;
}

bool TIniFileEx::WriteInteger(std::string_view section, std::string_view ident, int32_t value) {
  return WriteString(section, ident, std::to_string(value));
}

int64_t TIniFileEx::ReadInt64(std::string_view section, std::string_view ident,
                              int64_t def) const {
  int64_t v = 0;
  return TryStrToInt64(ReadString(section, ident, ""), v, true) ? v : def;
}

bool TIniFileEx::WriteInt64(std::string_view section, std::string_view ident, int64_t value) {
  return WriteString(section, ident, std::to_string(value));
}

bool TIniFileEx::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  // Nonzero means true; a text that is not an integer, such as "yes", gives `def`.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TIniFileEx::WriteBool(std::string_view section, std::string_view ident, bool value) {
  return WriteString(section, ident, value ? "1" : "0");
}

double TIniFileEx::ReadFloat(std::string_view section, std::string_view ident,
                             double def) const {
  double v = 0;
  return TryStrToFloat(ReadString(section, ident, ""), v) ? v : def;
}

bool TIniFileEx::WriteFloat(std::string_view section, std::string_view ident, double value) {
  return WriteString(section, ident, FloatToStr(value));
}

TDateTime TIniFileEx::ReadDateTime(std::string_view section, std::string_view ident,
                                   TDateTime def) const {
  TDateTime v = 0;
  return TryTextToDateTime(ReadString(section, ident, ""), v) ? v : def;
}

bool TIniFileEx::WriteDateTime(std::string_view section, std::string_view ident,
                               TDateTime value) {
  return WriteString(section, ident, DateTimeToText(value));
}

std::vector<std::string>& TIniFileEx::ReadStrings(std::string_view section,
                                                  std::string_view ident,
                                                  std::vector<std::string>& values,
                                                  int maxLines) const {
  values.clear();
  // Reading stops at the first missing index, at an entry "NOVALUE", or after maxLines entries. A
  // maxLines of zero or less means no limit.
  for (size_t i = 0; maxLines <= 0 || values.size() < static_cast<size_t>(maxLines); ++i) {
    const std::optional<std::string_view> raw = FDoc.Find(section, ListKey(ident, i));
    if (!raw) break;
    std::string v = DecodeValue(*raw);
    if (v == "NOVALUE") break;
    values.push_back(std::move(v));
  }
  return values;
}

bool TIniFileEx::WriteStrings(std::string_view section, std::string_view ident,
                              const std::vector<std::string>& values) {
  if (!TIniDocument::IsValidSectionName(section) ||
      (!ident.empty() && !TIniDocument::IsValidKeyName(ident)))
    return false;
  // Erasing first removes the tail of a longer old list, which would otherwise be read back after
  // the new entries.
  EraseStrings(section, ident);
  for (size_t i = 0; i < values.size(); ++i) WriteString(section, ListKey(ident, i), values[i]);
  return true;
}

void TIniFileEx::EraseStrings(std::string_view section, std::string_view ident) {
  // Deletion stops at the first gap, matching how ReadStrings reads. Each DeleteKey changes FDoc
  // at once, so ValueExists sees it.
  for (size_t i = 0; ValueExists(section, ListKey(ident, i)); ++i)
    DeleteKey(section, ListKey(ident, i));
}

void TIniFileEx::DeleteKey(std::string_view section, std::string_view ident) {
  if (!FDoc.Find(section, ident)) return;  // nothing to do, nothing to replay
  Apply([s = std::string(section), k = std::string(ident)](TIniDocument& d) {
    d.DeleteKey(s, k);
  });
}

void TIniFileEx::EraseSection(std::string_view section) {
  if (!FDoc.HasSection(section)) return;
  Apply([s = std::string(section)](TIniDocument& d) { d.EraseSection(s); });
}

void TIniFileEx::ReadSections(std::vector<std::string>& sections) const {
  sections = FDoc.SectionNames();
}

void TIniFileEx::ReadSection(std::string_view section, std::vector<std::string>& keys) const {
  keys = FDoc.Keys(section);
}

void TIniFileEx::ReadSectionValues(std::string_view section,
                                   std::vector<std::string>& lines) const {
  lines.clear();
  for (const std::string& k : FDoc.Keys(section))
    lines.push_back(k + "=" + ReadString(section, k, ""));
}

bool TIniFileEx::SectionExists(std::string_view section) const {
  return FDoc.HasSection(section);
}

bool TIniFileEx::ValueExists(std::string_view section, std::string_view ident) const {
  return FDoc.Find(section, ident).has_value();
}
