#include "libs/compare/Filter.h"

#include <algorithm>
#include <cstdint>

#include "libs/base/StrUtils.h"
#include "libs/compare/FileItem.h"
#include "libs/compare/ItemTaskLink.h"
#include "libs/config/Config.h"
#include "libs/utils/PathUtils.h"
#include "libs/utils/Variables.h"
#include "platform/FolderProbe.h"

namespace {

// Splits a path at its last "/" into folder (without the delimiter) and name.
void SplitPath(std::string_view path, std::string_view& folder, std::string_view& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    folder = {};
    name = path;
  } else {
    folder = path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

// `path` equals `root` or lies inside it, byte for byte: deciding whether two
// paths are the same file never folds letter case on Linux.
bool LiesAtOrInside(std::string_view root, std::string_view path) {
  auto trimmed = [](std::string_view p) {
    if (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
  };
  if (root.empty()) return false;
  return trimmed(root) == trimmed(path) || IsSubPath(root, path);
}

// The item's path on one side as SourceFile/TargetFile give it, built into
// `out` (whose capacity is reused).
void ItemPath(const TFileItem& item, bool sourceSide, std::string& out) {
  out.clear();
  if (ItemTaskUseServer(item.Task())) {
    out = sourceSide ? item.SourceFile() : item.TargetFile();
  } else if (sourceSide) {
    item.AppendSourceFileName(out);
  } else {
    item.AppendTargetFileName(out);
  }
}

// KiB to bytes without overflowing for absurd settings.
int64_t KiBToBytes(int64_t kib) {
  constexpr int64_t limit = INT64_MAX / 1024;
  return kib > limit ? INT64_MAX : kib * 1024;
}

}  // namespace

// ---- TFilter ---------------------------------------------------------------

void TFilter::SetValue(std::vector<std::string> lines) {
  FValue = std::move(lines);
  OnChange();
}

void TFilter::AddValue(std::string line) {
  FValue.push_back(std::move(line));
  OnChange();
}

void TFilter::OnChange() {
  FFilters.clear();
  FPatterns.clear();
  FCompiled.store(false, std::memory_order_release);
  // The lines joined by line breaks, every line break and run of ";" one
  // separator: that is each line split at ";" with the empty parts dropped.
  for (const std::string& line : FValue) {
    for (std::string& part : SplitString(StringReplaceAll(line, "\r\n", ";"), ";")) {
      if (part.empty()) continue;
      FFilters.push_back(PreparePattern(std::move(part)));
    }
  }
}

const std::vector<TFilter::TPattern>& TFilter::Patterns() const {
  if (FCompiled.load(std::memory_order_acquire)) return FPatterns;
  const std::lock_guard<std::mutex> lock(FCompileLock);
  if (!FCompiled.load(std::memory_order_relaxed)) {
    FPatterns.clear();
    FPatterns.reserve(FFilters.size());
    for (const std::string& text : FFilters) FPatterns.push_back(CompilePattern(text));
    FCompiled.store(true, std::memory_order_release);
  }
  return FPatterns;
}

TFilter::TPattern TFilter::CompilePattern(const std::string& text) const {
  TPattern p;
  p.Name = text;
  p.Mask = TFileMask(text);
  return p;
}

// ---- TInclude --------------------------------------------------------------

bool TInclude::MatchFileName(std::string_view fileName) const {
  if (FFilters.empty()) return true;
  const TMaskName name(fileName);
  for (const TPattern& p : Patterns()) {
    switch (p.Mask.Match(name)) {
      case mrMatch:
        return true;
      case mrMalformed:
        return false;  // a malformed mask ends the walk: the file is refused
      case mrNoMatch:
        break;
    }
  }
  return false;
}

// ---- TExclude --------------------------------------------------------------

// The engine's own log folder (the configuration folder's "Logs"), its temporary
// copies and the copies a resolved conflict keeps are never synchronised.
const char* const TExclude::DefaultPatterns =
    "thumbs.db;~*.tmp;~*.xlsx;*.tmp;~$*;%CONFIG_DIR%Logs;*.~$quillmere;*(Conflict-Source);"
    "*(Conflict-Target)";

TExclude::TExclude(TCounterpartMap counterparts) : FCounterparts(std::move(counterparts)) {
  SetValue({DefaultPatterns});
}

std::string TExclude::PreparePattern(std::string part) const {
  // The engine's own folder is named through the configuration folder, which
  // is where this system keeps its logs on Linux.
  static constexpr std::string_view ConfigDirRef = "%CONFIG_DIR%";
  if (std::search(part.begin(), part.end(), ConfigDirRef.begin(), ConfigDirRef.end(),
                  [](char a, char b) { return AsciiUpper(a) == b; }) != part.end())
    part = StringReplaceAll(part, ConfigDirRef, TConfig::GetInstance()->ConfigFolder(), true);
  // Unknown variables stay as written and match literally.
  return ExpandEnvVariables(part);
}

TFilter::TPattern TExclude::CompilePattern(const std::string& text) const {
  if (text.find_first_of("/\\") == std::string::npos) return TFilter::CompilePattern(text);
  TPattern p;
  p.IsPath = true;
  std::string path = text;
  for (char& c : path)
    if (c == '\\') c = '/';
  std::string_view folder, name;
  SplitPath(path, folder, name);
  p.Folder = std::string(folder);
  p.Name = std::string(name);
  p.Mask = TFileMask(p.Name);
  return p;
}

bool TExclude::MatchSplitPath(std::string_view folder, const TMaskName& name,
                              bool* nameHitsPathPattern) const {
  for (const TPattern& p : Patterns()) {
    if (!p.IsPath) {
      const TMaskResult r = p.Mask.Match(name);
      if (r != mrNoMatch) return r == mrMatch;
      continue;
    }
    const bool sameFolder = folder == p.Folder;
    if (!sameFolder && !nameHitsPathPattern) continue;
    // The whole path equal byte for byte, or the same folder and a name part
    // with wildcards that matches as a mask. A name part without wildcards names
    // one entry exactly: /data/A never stands for /data/a.
    TMaskResult r;
    if (name.Bytes() == p.Name) r = mrMatch;
    else if (!p.Mask.HasWildcards()) r = mrNoMatch;
    else r = p.Mask.Match(name);
    if (r == mrNoMatch) continue;
    if (nameHitsPathPattern) *nameHitsPathPattern = true;
    if (sameFolder) return r == mrMatch;
  }
  return false;
}

bool TExclude::MatchSinglePath(std::string_view filePath) const {
  std::string_view folder, name;
  SplitPath(filePath, folder, name);
  const TMaskName prepared(name);
  return MatchSplitPath(folder, prepared, nullptr);
}

bool TExclude::MatchPath(std::string_view filePath) const {
  std::string_view folder, name;
  SplitPath(filePath, folder, name);
  const TMaskName prepared(name);
  bool nameHitsPathPattern = false;
  if (MatchSplitPath(folder, prepared, &nameHitsPathPattern)) return true;
  // A counterpart differs from the path only in its folder, so it can only
  // decide otherwise through a path pattern whose name part fits this name.
  // Counterparts are built only then, which keeps the common case free of
  // allocations.
  if (!nameHitsPathPattern || !FCounterparts) return false;
  std::vector<std::string> counterparts;
  FCounterparts(std::string(filePath), counterparts);
  for (const std::string& other : counterparts)
    if (MatchSinglePath(other)) return true;
  return false;
}

bool TExclude::MatchRuntime(std::string_view sourceFile, std::string_view targetFile) const {
  for (const std::string& e : RuntimeExclusion)
    if (LiesAtOrInside(e, sourceFile) || LiesAtOrInside(e, targetFile)) return true;
  return false;
}

bool TExclude::MatchRuntime(const TFileItem& AItem) const {
  if (RuntimeExclusion.empty()) return false;
  std::string source, target;
  ItemPath(AItem, true, source);
  ItemPath(AItem, false, target);
  return MatchRuntime(source, target);
}

bool TExclude::Match(const TFileItem& AItem, bool AInSourceDir) const {
  thread_local std::string sidePath, otherPath;
  TFilterEntry e;
  e.InSourceDir = AInSourceDir;
  e.Attr = AInSourceDir ? AItem.SourceAttr : AItem.TargetAttr;
  e.Size = AInSourceDir ? AItem.SourceSize : AItem.TargetSize;
  e.Modified = AInSourceDir ? AItem.SourceModified : AItem.TargetModified;
  e.IsFolder = AItem.FlagIsDirectory();
  ItemPath(AItem, AInSourceDir, sidePath);
  // The other side's path matters only for run-time exclusions.
  otherPath.clear();
  if (!RuntimeExclusion.empty()) ItemPath(AItem, !AInSourceDir, otherPath);
  e.SourceFile = AInSourceDir ? sidePath : otherPath;
  e.TargetFile = AInSourceDir ? otherPath : sidePath;
  return Match(e);
}

bool TExclude::Match(const TFilterEntry& entry) const {
  return MatchWithoutRuntime(entry) || MatchRuntime(entry.SourceFile, entry.TargetFile);
}

bool TExclude::MatchWithoutRuntime(const TFilterEntry& entry) const {
  if (SystemFile && (entry.Attr & faSysFile)) return true;
  if (HiddenFile && (entry.Attr & faHidden)) return true;
  if (ReadOnlyFile && (entry.Attr & faReadOnly)) return true;
  // Size, date and age speak about a file's content. A folder's size says
  // nothing and its time changes only when entries come or go, so testing
  // folders would drop whole trees holding new files; folders are judged by
  // attributes, emptiness and patterns only.
  if (!entry.IsFolder) {
    if (SmallSize > 0 && entry.Size < KiBToBytes(SmallSize)) return true;
    if (GreaterSize > 0 && entry.Size > KiBToBytes(GreaterSize)) return true;
    if (BeforeDateEnabled && BeforeDate > 0 && DateOf(entry.Modified) < DateOf(BeforeDate)) return true;
    if (AfterDateEnabled && AfterDate > 0 && DateOf(entry.Modified) < DateOf(AfterDate)) return true;
    if (OlderDays > 0) {
      // Only time that has passed counts: a file dated in the future has not
      // been left unmodified for any days.
      const int64_t ms = MilliSecondsBetween(entry.Modified, Now());
      if (ms >= 0 && ms / static_cast<int64_t>(MSecsPerDay) >= OlderDays) return true;
    }
  }
  const std::string_view path = entry.InSourceDir ? entry.SourceFile : entry.TargetFile;
  if (EmptyFolder && entry.IsFolder && platform::IsFolderEmpty(std::string(path))) return true;
  return MatchPath(path);
}
