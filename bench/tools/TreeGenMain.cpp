// qm_treegen: writes, changes and describes the deterministic benchmark trees.
//   qm_treegen make     <preset> <dir> [key=value ...] [-j N]
//   qm_treegen change   <preset> <dir> [key=value ...] [-g N]   generation N (default 1) of the
//                                                      1 % modify/add/delete + rename set
//   qm_treegen perturb  <preset> <dir> [key=value ...]   deletes 16 files spread over the tree
//   qm_treegen describe <preset> [key=value ...]
//   qm_treegen remove   <dir> [-j N]                     removes any tree, many files at a time
// key=value overrides the preset (see `describe` for the keys). Exit 0 on success.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/kit/ChangeSet.h"
#include "bench/kit/TreeGenerator.h"
#include "bench/kit/TreeLayout.h"
#include "bench/kit/TreeRemover.h"
#include "bench/kit/TreeShape.h"

using namespace benchkit;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qm_treegen make|change|perturb <preset> <dir> [key=value ...] [-j N] [-g N]\n"
               "       qm_treegen describe <preset> [key=value ...]\n"
               "       qm_treegen remove <dir> [-j N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return Usage();
  const std::string command = args[0];
  if (command == "remove") {
    const unsigned threads = args.size() == 4 && args[2] == "-j" ? static_cast<unsigned>(std::stoul(args[3])) : 32;
    if (args.size() != 2 && args.size() != 4) return Usage();
    const std::string error = RemoveTree(args[1], threads);
    if (!error.empty()) std::fprintf(stderr, "qm_treegen: %s\n", error.c_str());
    return error.empty() ? 0 : 1;
  }
  auto shape = FindPreset(args[1]);
  if (!shape) {
    std::fprintf(stderr, "qm_treegen: unknown preset %s\n", args[1].c_str());
    return 2;
  }
  std::string dir;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  uint32_t generation = 1;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "-j" && i + 1 < args.size()) {
      threads = static_cast<unsigned>(std::stoul(args[++i]));
    } else if (args[i] == "-g" && i + 1 < args.size()) {
      generation = static_cast<uint32_t>(std::stoul(args[++i]));
    } else if (args[i].find('=') != std::string::npos) {
      const std::string error = ApplyOverride(*shape, args[i]);
      if (!error.empty()) {
        std::fprintf(stderr, "qm_treegen: %s\n", error.c_str());
        return 2;
      }
    } else if (dir.empty() && command != "describe") {
      dir = args[i];
    } else {
      return Usage();
    }
  }
  if (const std::string error = Validate(*shape); !error.empty()) {
    std::fprintf(stderr, "qm_treegen: %s\n", error.c_str());
    return 2;
  }
  if (command == "describe") {
    std::fputs(Describe(*shape).c_str(), stdout);
    return 0;
  }
  if (dir.empty()) return Usage();
  const TTreeLayout layout(*shape);
  std::string error;
  if (command == "make") {
    const TGenerateResult r = GenerateTree(layout, dir, threads);
    error = r.Error;
    if (error.empty())
      std::printf("files=%llu folders=%llu bytes=%llu\n", static_cast<unsigned long long>(r.Files),
                  static_cast<unsigned long long>(r.Folders), static_cast<unsigned long long>(r.Bytes));
  } else if (command == "change") {
    const TChangeSet changes = PlanChangeSet(layout);
    error = ApplyChangeSet(layout, changes, dir, generation);
    if (error.empty())
      std::printf("modified=%zu added=%zu deleted=%zu renamed=%s\n", changes.Modified.size(),
                  changes.Added.size(), changes.Deleted.size(),
                  changes.RenamedFolder < 0 ? "-" : layout.FolderPath(changes.RenamedFolder).c_str());
  } else if (command == "perturb") {
    error = ApplyPerturbation(layout, dir);
  } else {
    return Usage();
  }
  if (!error.empty()) {
    std::fprintf(stderr, "qm_treegen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
