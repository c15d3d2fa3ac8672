// qm_walk: the bare walk (the lower bound of listing) and the tree comparison that
// decides whether a sync really happened.
//   qm_walk [-j N] DIR...                         walks each tree, prints counts
//   qm_walk --compare [-j N] [--no-content] [--time-tolerance-ms MS] SOURCE TARGET
// Exit 0: walked / trees equal; 1: trees differ; 2: usage or a tree could not be read.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/kit/TreeCompare.h"
#include "bench/kit/TreeWalker.h"

using namespace benchkit;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> dirs;
  unsigned threads = 1;
  bool compare = false;
  TCompareOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-j" && i + 1 < args.size()) threads = static_cast<unsigned>(std::stoul(args[++i]));
    else if (args[i] == "--compare") compare = true;
    else if (args[i] == "--no-content") options.Contents = false;
    else if (args[i] == "--time-tolerance-ms" && i + 1 < args.size())
      options.TimeToleranceNs = std::stoll(args[++i]) * 1000000;
    else dirs.push_back(args[i]);
  }
  if (dirs.empty() || (compare && dirs.size() != 2)) {
    std::fprintf(stderr, "usage: qm_walk [-j N] DIR... | qm_walk --compare [-j N] [--no-content] SOURCE TARGET\n");
    return 2;
  }
  if (compare) {
    options.Threads = threads;
    const TCompareResult r = CompareTrees(dirs[0], dirs[1], options);
    if (!r.Error.empty()) {
      std::fprintf(stderr, "qm_walk: %s\n", r.Error.c_str());
      return 2;
    }
    std::printf("entries=%llu missing=%llu extra=%llu kind=%llu size=%llu time=%llu content=%llu\n",
                static_cast<unsigned long long>(r.Entries), static_cast<unsigned long long>(r.Missing),
                static_cast<unsigned long long>(r.Extra), static_cast<unsigned long long>(r.KindDiffers),
                static_cast<unsigned long long>(r.SizeDiffers), static_cast<unsigned long long>(r.TimeDiffers),
                static_cast<unsigned long long>(r.ContentDiffers));
    for (const auto& e : r.Examples) std::printf("  %s\n", e.c_str());
    return r.Equal() ? 0 : 1;
  }
  int rc = 0;
  for (const auto& dir : dirs) {
    const TWalkTotals t = WalkTree(dir, threads);
    if (!t.Error.empty()) {
      std::fprintf(stderr, "qm_walk: %s\n", t.Error.c_str());
      rc = 2;
      continue;
    }
    std::printf("%s files=%llu folders=%llu others=%llu bytes=%llu\n", dir.c_str(),
                static_cast<unsigned long long>(t.Files), static_cast<unsigned long long>(t.Folders),
                static_cast<unsigned long long>(t.Others), static_cast<unsigned long long>(t.Bytes));
  }
  return rc;
}
