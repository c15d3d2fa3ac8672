// Where every folder and file of a benchmark tree lies, and its name, size, time and
// content seed: pure functions of the shape, so the generator, the change set and the
// tests all agree without reading the disk. Immutable after construction; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/kit/TreeShape.h"

namespace benchkit {

struct TFileFacts {
  uint32_t Folder = 0;      // index into the layout's folders
  std::string Name;
  uint64_t Size = 0;
  int64_t MTimeSec = 0;     // seconds since the epoch (UTC)
  uint32_t MTimeNsec = 0;
  uint64_t ContentSeed = 0; // FillContent's seed for the bytes
};

class TTreeLayout {
 public:
  explicit TTreeLayout(const TTreeShape& shape);

  const TTreeShape& Shape() const { return FShape; }
  size_t FolderCount() const { return FFolders.size(); }
  // Relative path without a trailing "/"; "" for the root. Parents come before children.
  const std::string& FolderPath(size_t folder) const { return FFolders[folder]; }
  uint32_t FolderLevel(size_t folder) const { return FLevels[folder]; }

  uint64_t FileCount() const { return FShape.TotalFiles(); }
  TFileFacts File(uint64_t index) const;
  std::string FilePath(uint64_t index) const;  // relative to the root
  // The first file of every folder: the change set never deletes it, so no folder
  // ever becomes empty (tools differ in how they treat empty folders).
  bool IsAnchor(uint64_t index) const { return index < FFolders.size(); }

 private:
  TTreeShape FShape;
  std::vector<std::string> FFolders;
  std::vector<uint32_t> FLevels;
};

// Sizes spread evenly over the powers of two between lo and hi (lo 0 counts as 1).
uint64_t PickSize(uint64_t random1, uint64_t random2, uint64_t lo, uint64_t hi);

// Fills `size` bytes with the content stream of `seed`, starting at byte `offset`
// (a multiple of 8), so a large file can be written piece by piece.
void FillContent(uint64_t seed, uint64_t offset, char* buffer, size_t size);

// Stream numbers for SubSeed, so files, folders and changes never share a sequence.
enum TStream : uint64_t { stFolder = 1, stFile = 2, stChange = 3, stChangeFile = 4 };

}  // namespace benchkit
