// The deterministic edits between two runs: about 1 % of the files modified, 1 % added,
// 1 % deleted and one folder renamed; and the small perturbation the driver uses to prove
// that a tool really synchronises before its no-change rerun is timed. Planning is pure;
// applying works on a tree that GenerateTree wrote for the same shape. One thread.
//
// Change sets come in generations 1, 2, 3, ... so repeated runs need no fresh copies
// (deleting files is slow on some file systems): an odd generation deletes the chosen
// files, adds the new ones and renames the folder; an even one brings the deleted files
// back, deletes the added ones and renames the folder back. Every generation rewrites the
// modified files with new bytes and a newer time, and every re-created or added file is
// newer than anything before it, so each generation is a full change set of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/kit/TreeLayout.h"

namespace benchkit {

struct TAddedFile {
  uint32_t Folder = 0;
  std::string Name;
};

struct TChangeSet {
  std::vector<uint64_t> Modified;  // file indices rewritten with new bytes and a newer time
  std::vector<uint64_t> Deleted;   // file indices removed (never a folder's anchor file)
  std::vector<TAddedFile> Added;
  int64_t RenamedFolder = -1;      // folder index, -1 when the tree has no sub-folder
  std::string RenamedTo;           // new last path component
};

TChangeSet PlanChangeSet(const TTreeLayout& layout);
// Applies generation `generation` (>= 1) to a tree holding generation - 1 (0 = as
// generated). Error text, empty on success.
std::string ApplyChangeSet(const TTreeLayout& layout, const TChangeSet& changes,
                           const std::string& root, uint32_t generation = 1);

// Up to `count` files spread over the tree (never anchors).
std::vector<uint64_t> PlanPerturbation(const TTreeLayout& layout, size_t count = 16);
// Deletes them; files already missing are fine. Error text, empty on success.
std::string ApplyPerturbation(const TTreeLayout& layout, const std::string& root, size_t count = 16);

}  // namespace benchkit
