// Inclusion and exclusion filters of a task.
//
// `Value` holds the patterns as the user wrote them (lines, each with one or more
// patterns separated by ";"); every change of it prepares the pattern texts at once
// and compiles them into masks on the first match after it, so a task that is only
// loaded and listed never pays for compiling, and matching never builds a mask or a
// regular expression per entry.
//
// Name patterns (no "/" or "\") are masks matched against a name, ignoring ASCII
// case. Path patterns (with "/"; "\" is read as "/") name one entry by its full
// path: the path and its folder part are compared byte for byte, because on Linux
// /data/A and /data/a are two different files; a name part with wildcards is a
// mask like any other ("/data/*.LOG" still matches /data/x.log).
//
// Exclusion patterns are expanded when compiled: "%CONFIG_DIR%" becomes the
// configuration folder (so the default pattern "%CONFIG_DIR%Logs" names this
// system's own log folder; compiling it resolves that folder through TConfig),
// then environment variables written as %NAME%.
//
// Threads: `Value` changes only between runs (task load, user edits). Matching is
// const and keeps no state beyond the compiled masks, which the first matching thread
// builds under a lock while the others wait, so listing workers may match concurrently; counterparts
// come from the task's expanded folder lists, which the task rebuilds before a run.
// The check thread alone writes `RuntimeExclusion` during a run (MatchWithoutRuntime
// leaves it out for the workers).
// Failures: a malformed mask ends the pattern walk of that call with false.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/DateTime.h"
#include "libs/compare/FileMask.h"

class TFileItem;

class TFilter {
 public:
  TFilter() = default;
  virtual ~TFilter() = default;
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  // The patterns as written; setting or extending them recompiles `Filters`.
  const std::vector<std::string>& Value() const { return FValue; }
  void SetValue(std::vector<std::string> lines);
  void AddValue(std::string line);
  void ClearValue() { SetValue({}); }

  // The compiled patterns, one per entry, in order.
  const std::vector<std::string>& Filters() const { return FFilters; }

 protected:
  // One compiled pattern.
  struct TPattern {
    bool IsPath = false;
    std::string Folder;  // path patterns: everything before the last "/"
    std::string Name;    // path patterns: the part after it
    TFileMask Mask;      // the whole pattern (name patterns) or its name part
  };

  // Rebuilds `FFilters` from `Value` and drops the compiled patterns.
  void OnChange();
  // The compiled patterns of `FFilters`, compiled on the first call after a change.
  const std::vector<TPattern>& Patterns() const;
  // Turns one non-empty part of `Value` into the stored pattern text.
  virtual std::string PreparePattern(std::string part) const { return part; }
  // Compiles one stored pattern; the base class reads every pattern as a mask.
  virtual TPattern CompilePattern(const std::string& text) const;

  std::vector<std::string> FFilters;

 private:
  std::vector<std::string> FValue;
  mutable std::vector<TPattern> FPatterns;
  mutable std::atomic<bool> FCompiled{false};
  mutable std::mutex FCompileLock;
};

class TInclude : public TFilter {
 public:
  TInclude() = default;
  // True when no patterns are set or the name matches one of them.
  bool MatchFileName(std::string_view fileName) const;
};

// The facts of one side of an entry that the exclusion judges.
struct TFilterEntry {
  std::string_view SourceFile;  // full paths of both sides (run-time exclusions)
  std::string_view TargetFile;
  bool InSourceDir = true;      // judge the source side (else the target side)
  uint32_t Attr = 0;            // attribute bits of that side: 1 read-only, 2 hidden, 4 system
  int64_t Size = 0;
  TDateTime Modified = 0;
  bool IsFolder = false;
};

class TExclude : public TFilter {
 public:
  // Attribute bits as the listing reports them.
  static constexpr uint32_t faReadOnly = 1, faHidden = 2, faSysFile = 4;

  // Maps a full path to its counterparts on the other side of every folder pair (the
  // owning task's folders); empty when the exclusion stands alone.
  using TCounterpartMap =
      std::function<void(const std::string& path, std::vector<std::string>& counterparts)>;

  explicit TExclude(TCounterpartMap counterparts);

  bool SystemFile = true;
  bool HiddenFile = true;
  bool ReadOnlyFile = false;
  bool EmptyFolder = false;
  bool NoExtFiles = false;  // kept with the task; matching does not consult it
  bool SubFolders = false;  // read by the listing
  int64_t SmallSize = 0;    // KiB; 0 = off
  int64_t GreaterSize = 0;  // KiB; 0 = off
  TDateTime BeforeDate = 0;
  TDateTime AfterDate = 0;
  bool BeforeDateEnabled = false;
  bool AfterDateEnabled = false;
  int32_t OlderDays = 0;  // 0 or less = off
  // Full paths whose listing was refused during this run.
  std::vector<std::string> RuntimeExclusion;

  // The default patterns a new task starts with.
  static const char* const DefaultPatterns;

  // True when the item must be excluded, judged on its source side (AInSourceDir)
  // or its target side: attributes, size, dates, age, emptiness, patterns and
  // run-time exclusions, in that order (see Filter.cpp). Builds the item's paths
  // in per-thread buffers, so the common case allocates nothing.
  bool Match(const TFileItem& AItem, bool AInSourceDir) const;
  // The same for entry facts given directly.
  bool Match(const TFilterEntry& entry) const;
  // Match without the run-time exclusions: it reads nothing that changes during a
  // run, so listing workers may judge entries with it while the check thread adds
  // run-time exclusions.
  bool MatchWithoutRuntime(const TFilterEntry& entry) const;
  // True when the path, or its counterpart on the other side of any folder pair,
  // matches a pattern.
  bool MatchPath(std::string_view filePath) const;
  // True when this one path matches a pattern.
  bool MatchSinglePath(std::string_view filePath) const;
  // True when either path lies at or inside a run-time exclusion (byte for byte).
  bool MatchRuntime(std::string_view sourceFile, std::string_view targetFile) const;
  bool MatchRuntime(const TFileItem& AItem) const;

 protected:
  std::string PreparePattern(std::string part) const override;
  TPattern CompilePattern(const std::string& text) const override;

 private:
  // Walks the patterns for one path split into folder and name. When
  // `nameHitsPathPattern` is given it is set when a path pattern's name part
  // matched the name, so a counterpart in another folder might decide otherwise.
  bool MatchSplitPath(std::string_view folder, const TMaskName& name,
                      bool* nameHitsPathPattern) const;

  TCounterpartMap FCounterparts;
};
