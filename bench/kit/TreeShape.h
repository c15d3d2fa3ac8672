// The shape of a benchmark tree: how many files of which sizes, how deep and wide the
// folders are, and the seed that fixes every name, size, time and byte. The presets are
// the trees the whole-run benchmarks use; overrides let the quick mode shrink them.
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace benchkit {

struct TTreeShape {
  std::string Name;
  uint64_t Seed = 1;
  uint64_t Files = 0;         // ordinary files
  uint32_t Depth = 0;         // folder levels below the root
  uint32_t FanOut = 0;        // sub-folders of every folder above the last level
  uint64_t MinSize = 0;       // ordinary file sizes in bytes, spread evenly over the
  uint64_t MaxSize = 0;       //   powers of two between them (many small, few larger)
  uint64_t LargeFiles = 0;    // a few large files on top
  uint64_t LargeMinSize = 0;
  uint64_t LargeMaxSize = 0;

  uint64_t TotalFiles() const { return Files + LargeFiles; }
  uint64_t FolderCount() const;  // the root included
};

// "small", "many", "big", "million"; nothing for an unknown name.
std::optional<TTreeShape> FindPreset(const std::string& name);
std::vector<std::string> PresetNames();

// Applies "key=value" (keys as in Describe, sizes in bytes). Error text, empty on success.
std::string ApplyOverride(TTreeShape& shape, const std::string& assignment);
// Every field as "key=value" lines, plus the derived folder count.
std::string Describe(const TTreeShape& shape);
// Empty when the shape can be generated, else why not.
std::string Validate(const TTreeShape& shape);

}  // namespace benchkit
