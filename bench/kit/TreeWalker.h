// The bare walk of a tree that every sync tool must at least do: read each folder with
// getdents64 and stat each entry with fstatat (no following of links). WalkTree only
// counts: it is the lower bound the benchmarks hold the engine to. ListTree keeps every
// entry for comparing trees. Both run on the calling thread, or on `threads` workers that
// they start and join. Errors come back in the result, never as exceptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace benchkit {

struct TWalkTotals {
  uint64_t Files = 0;    // regular files
  uint64_t Folders = 0;  // below the root
  uint64_t Others = 0;   // links, FIFOs, sockets, devices
  uint64_t Bytes = 0;    // sizes of the regular files
  std::string Error;     // first failure (empty = none)
};

enum class TEntryKind : char { ekFile = 'f', ekFolder = 'd', ekLink = 'l', ekOther = 'o' };

struct TTreeEntry {
  std::string Path;  // relative to the root, "/" between components
  TEntryKind Kind = TEntryKind::ekOther;
  uint64_t Size = 0;
  int64_t MTimeNs = 0;
};

TWalkTotals WalkTree(const std::string& root, unsigned threads = 1);

struct TTreeListing {
  std::vector<TTreeEntry> Entries;  // sorted by Path (byte order)
  std::string Error;
};
TTreeListing ListTree(const std::string& root, unsigned threads = 1);

}  // namespace benchkit
