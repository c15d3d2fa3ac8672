// Realistic inputs for micro-benchmarks: the relative paths of a benchmark tree preset
// (the same names, depths and spread the whole-run benchmarks use), computed without
// touching the disk. Pure; any thread.
#pragma once

#include <string>
#include <vector>

#include "bench/kit/TreeLayout.h"
#include "bench/kit/TreeShape.h"

namespace benchkit {

// The first `count` file paths of `preset` ("small", "many", "million", "big"),
// relative to the tree root; fewer when the tree has fewer files.
inline std::vector<std::string> BenchPaths(const std::string& preset, size_t count) {
  const TTreeLayout layout(*FindPreset(preset));
  std::vector<std::string> paths;
  for (uint64_t i = 0; i < layout.FileCount() && paths.size() < count; ++i)
    paths.push_back(layout.FilePath(i));
  return paths;
}

}  // namespace benchkit
