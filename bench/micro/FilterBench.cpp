// Filtering a listing: 1,000,000 entries (paths under a few hundred folders,
// names with a realistic mix of extensions) judged against 20 exclusion
// patterns: the nine defaults plus eleven user patterns, two of them path
// patterns. One iteration judges every entry once, so the reported time per
// iteration is the time for the whole tree. The inclusion case matches the same
// names against 20 extension masks.
//
// Measured (release build, 8 cores shared with other work, load 65-90): about
// 130-200 ms CPU per 1,000,000 paths for MatchPath and Match on entry facts,
// 180-280 ms for Match on compared items (paths built from their parents),
// 125-180 ms for the inclusion masks. None of them allocates per entry in the
// common case (local paths, names under 512 bytes).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libs/compare/FileItem.h"
#include "libs/compare/Filter.h"
#include "libs/config/Config.h"

namespace {

constexpr int EntryCount = 1000000;

// The default patterns name the configuration folder: give the run a throw-away
// one instead of resolving (and perhaps creating) the real one.
void UseTemporaryConfigFolder() {
  static const bool done = [] {
    const char* tmp = std::getenv("TMPDIR");
    static std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qm-filter-bench-XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    TConfigFolderSources s;
    s.OverrideDir = folder;
    TConfig::GetInstance()->SetConfigFolderSources(s);
    std::atexit([] { rmdir(folder.c_str()); });
    return true;
  }();
  (void)done;
}

const std::vector<std::string>& BenchPaths() {
  static const std::vector<std::string> paths = [] {
    static const char* const exts[] = {".txt", ".jpg", ".JPG", ".pdf", ".docx", ".tmp", ".log",
                                       ".cpp", ".h",   ".o",   ".png", "",      ".tar.gz", ".bak"};
    static const char* const stems[] = {"report", "IMG_", "notes", "~draft", "Thumbs", "main",
                                        "budget", "photo", "r\xC3\xA9sum\xC3\xA9", "core", "data"};
    std::mt19937 rng(7);
    std::vector<std::string> out;
    out.reserve(EntryCount);
    for (int i = 0; i < EntryCount; ++i) {
      std::string p = "/home/user/Documents/project/dir" + std::to_string(rng() % 500) + "/";
      p += stems[rng() % std::size(stems)];
      p += std::to_string(i);
      p += exts[rng() % std::size(exts)];
      out.push_back(std::move(p));
    }
    return out;
  }();
  return paths;
}

void BM_ExcludeMatchPath(benchmark::State& state) {
  const auto& paths = BenchPaths();
  UseTemporaryConfigFolder();
  TExclude exc(nullptr);
  exc.AddValue("*.bak;*.o;*.swp;node_modules;.git;*cache*;core.[0-9]*;*.iso;~*.doc?;"
               "/home/user/Documents/project/dir7/build;/home/user/Documents/project/dir9/*.log");
  benchmark::DoNotOptimize(exc.Filters().size());
  if (exc.Filters().size() != 20) state.SkipWithError("expected 20 patterns");
  for (auto _ : state) {
    int excluded = 0;
    for (const std::string& p : paths) excluded += exc.MatchPath(p);
    benchmark::DoNotOptimize(excluded);
  }
  state.SetItemsProcessed(state.iterations() * EntryCount);
}
BENCHMARK(BM_ExcludeMatchPath)->Unit(benchmark::kMillisecond);

void BM_ExcludeMatchEntry(benchmark::State& state) {
  const auto& paths = BenchPaths();
  UseTemporaryConfigFolder();
  TExclude exc(nullptr);
  exc.AddValue("*.bak;*.o;*.swp;node_modules;.git;*cache*;core.[0-9]*;*.iso;~*.doc?;"
               "/home/user/Documents/project/dir7/build;/home/user/Documents/project/dir9/*.log");
  for (auto _ : state) {
    int excluded = 0;
    TFilterEntry e;
    e.Size = 4096;
    e.Modified = 45000;
    for (const std::string& p : paths) {
      e.SourceFile = p;
      e.TargetFile = p;
      excluded += exc.Match(e);
    }
    benchmark::DoNotOptimize(excluded);
  }
  state.SetItemsProcessed(state.iterations() * EntryCount);
}
BENCHMARK(BM_ExcludeMatchEntry)->Unit(benchmark::kMillisecond);

// The listing's call: items whose paths are built on demand from their parents.
void BM_ExcludeMatchItem(benchmark::State& state) {
  const auto& paths = BenchPaths();
  UseTemporaryConfigFolder();
  std::unique_ptr<TFileItem> root(TFileItem::CreateRoot(nullptr, "/home/user/Documents/project",
                                                        "/backup/project"));
  std::vector<std::unique_ptr<TFileItem>> folders, items;
  std::map<std::string, TFileItem*> byName;
  items.reserve(paths.size());
  const size_t rootLen = std::string("/home/user/Documents/project/").size();
  for (const std::string& p : paths) {
    const size_t slash = p.rfind('/');
    const std::string dir = p.substr(rootLen, slash - rootLen);
    TFileItem*& folder = byName[dir];
    if (!folder) {
      folders.emplace_back(TFileItem::Create(root.get(), dir));
      folders.back()->SetIsDirectory(true);
      folder = folders.back().get();
    }
    items.emplace_back(TFileItem::Create(folder, std::string_view(p).substr(slash + 1)));
    items.back()->SourceSize = 4096;
    items.back()->SourceModified = 45000;
  }
  TExclude exc(nullptr);
  exc.AddValue("*.bak;*.o;*.swp;node_modules;.git;*cache*;core.[0-9]*;*.iso;~*.doc?;"
               "/home/user/Documents/project/dir7/build;/home/user/Documents/project/dir9/*.log");
  for (auto _ : state) {
    int excluded = 0;
    for (const auto& item : items) excluded += exc.Match(*item, true);
    benchmark::DoNotOptimize(excluded);
  }
  state.SetItemsProcessed(state.iterations() * EntryCount);
}
BENCHMARK(BM_ExcludeMatchItem)->Unit(benchmark::kMillisecond);

void BM_IncludeMatchFileName(benchmark::State& state) {
  const auto& paths = BenchPaths();
  std::vector<std::string_view> names;
  names.reserve(paths.size());
  for (const std::string& p : paths) names.push_back(std::string_view(p).substr(p.rfind('/') + 1));
  TInclude inc;
  inc.SetValue({"*.doc;*.docx;*.xls;*.xlsx;*.ppt;*.pptx;*.odt;*.ods;*.pdf;*.rtf",
                "*.md;*.csv;*.json;*.xml;*.yaml;*.ini;*.c?p;*.[ch];IMG_*.jpg;*.txt"});
  if (inc.Filters().size() != 20) state.SkipWithError("expected 20 patterns");
  for (auto _ : state) {
    int admitted = 0;
    for (std::string_view n : names) admitted += inc.MatchFileName(n);
    benchmark::DoNotOptimize(admitted);
  }
  state.SetItemsProcessed(state.iterations() * EntryCount);
}
BENCHMARK(BM_IncludeMatchFileName)->Unit(benchmark::kMillisecond);

}  // namespace
