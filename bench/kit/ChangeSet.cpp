/*
 * Plans and applies the benchmark's deterministic edits. PlanChangeSet draws from the shape's seed
 * alone which files to modify and delete, which new files to add and which folder to rename.
 * ApplyChangeSet replays that plan on disk, and the generation's parity sets the direction: odd
 * generations move away from the generated tree and even ones move back. Both use TTreeLayout to
 * turn indices into folders, names and sizes, and WriteGeneratedFile for the bytes. Applying
 * generation g needs the tree to be in the state that generation g - 1 left it in. The
 * perturbation pair picks evenly spaced non-anchor files and deletes them.
 */
#include "bench/kit/ChangeSet.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "bench/kit/Rng.h"
#include "bench/kit/TreeGenerator.h"

namespace benchkit {

namespace {

constexpr int64_t kChangeTime = 1740787200;  // 2025-03-01: newer than every generated file
// Generation g writes times from kChangeTime + 2g days on, so each is newer than the last.

std::string SysError(const std::string& what, const std::string& path) {
  // Reads errno when called, so it must come straight after the failing call.
  return what + " " + path + ": " + std::strerror(errno);
}

std::string Join(const std::string& root, const std::string& rel) {
  // An empty relative path is the root itself, which avoids a trailing slash.
  return rel.empty() ? root : root + "/" + rel;
}

}  // namespace

TChangeSet PlanChangeSet(const TTreeLayout& layout) {
  TChangeSet changes;
  const TTreeShape& shape = layout.Shape();
  // One stream serves the sampling and then the folder pick, so the rename pick must stay after
  // the sampling loop or every plan changes.
  TRng r(SubSeed(shape.Seed, stChange, 0));
  const uint64_t n = layout.FileCount();
  const uint64_t first = std::min<uint64_t>(n, layout.FolderCount());  // anchors stay
  const uint64_t candidates = n - first;
  // With n = 10000 and 100 folders: candidates = 9900 and k = min(100, 4950) = 100. With fewer
  // than two candidates k is 0 and nothing is modified or deleted.
  const uint64_t k = std::min<uint64_t>(std::max<uint64_t>(1, n / 100), candidates / 2);

  // Floyd's sampling of 2k distinct candidates, then a shuffle to split them.
  std::set<uint64_t> picked;
  // Each step adds exactly one new value in [0, j]. When t is taken, j itself is free, because all
  // earlier values are below j. After 2k steps picked holds 2k distinct values.
  for (uint64_t j = candidates - 2 * k; j < candidates; ++j) {
    const uint64_t t = r.Below(j + 1);
    picked.insert(picked.count(t) ? j : t);
  }
  std::vector<uint64_t> chosen(picked.begin(), picked.end());
  // Fisher-Yates shuffle: the set comes out sorted, so an unshuffled split would put every
  // modified file below every deleted one.
  for (size_t i = chosen.size(); i > 1; --i) std::swap(chosen[i - 1], chosen[r.Below(i)]);
  for (size_t i = 0; i < chosen.size(); ++i)
    (i < k ? changes.Modified : changes.Deleted).push_back(first + chosen[i]);
  std::sort(changes.Modified.begin(), changes.Modified.end());
  std::sort(changes.Deleted.begin(), changes.Deleted.end());

  // At least one added file. Each is keyed by stream n + j, past every file index, and its name
  // carries j and a new_ prefix that no generated word gives.
  const uint64_t added = std::max<uint64_t>(1, n / 100);
  for (uint64_t j = 0; j < added; ++j) {
    TRng fr(SubSeed(shape.Seed, stChangeFile, n + j));
    TAddedFile a;
    a.Folder = static_cast<uint32_t>(fr.Below(layout.FolderCount()));
    char name[64];
    std::snprintf(name, sizeof name, "new_%07llu.txt", static_cast<unsigned long long>(j));
    a.Name = name;
    changes.Added.push_back(a);
  }

  // Prefers level 2 so the renamed folder has a sub-folder parent. A depth-1 tree falls back to
  // level 1, and a depth-0 tree renames nothing.
  const uint32_t level = std::min<uint32_t>(2, shape.Depth);
  if (level > 0) {
    std::vector<size_t> atLevel;
    for (size_t d = 0; d < layout.FolderCount(); ++d)
      if (layout.FolderLevel(d) == level) atLevel.push_back(d);
    changes.RenamedFolder = static_cast<int64_t>(atLevel[r.Below(atLevel.size())]);
    const std::string& path = layout.FolderPath(static_cast<size_t>(changes.RenamedFolder));
    // For "Work 00/Music 03" this gives "Music 03 renamed". A level-1 path has no slash, so rfind
    // gives npos, npos + 1 wraps to 0, and the whole name is used.
    changes.RenamedTo = path.substr(path.rfind('/') + 1) + " renamed";
  }
  return changes;
}

// The order keeps layout paths valid: an even generation renames the folder back before any file
// work, and an odd one renames it only afterwards. Returns at the first error, and the steps
// already done stay applied.
std::string ApplyChangeSet(const TTreeLayout& layout, const TChangeSet& changes,
                           const std::string& root, uint32_t generation) {
  if (generation == 0) return "change set generations start at 1";
  const TTreeShape& shape = layout.Shape();
  const bool odd = generation % 2 == 1;
  std::vector<char> buffer;
  auto inFolder = [&](uint32_t folder, auto&& action) -> std::string {
    const std::string path = Join(root, layout.FolderPath(folder));
    const int dirfd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return SysError("open", path);
    std::string error = action(dirfd);
    close(dirfd);
    return error;
  };
  // New bytes and a time newer than every earlier generation's for one file.
  auto rewrite = [&](uint32_t folder, const std::string& name, uint64_t stream, uint64_t oldSize,
                     bool create) {
    // Adding generation to the seed gives each generation new bytes and sizes. The stream is the
    // file index, or FileCount() + j for an added file.
    TRng r(SubSeed(shape.Seed + generation, stChangeFile, stream));
    uint64_t size = oldSize;
    const uint64_t keep = r.Next(), s1 = r.Next(), s2 = r.Next();
    if (create || (keep & 1))  // half the modified files keep their size: only time and bytes differ
      size = PickSize(s1, s2, shape.MinSize, std::max(shape.MinSize, shape.MaxSize));
    const uint64_t seed = r.Next();
    // Day 2g plus under one day. Generation 1 lands in [kChangeTime + 172800, kChangeTime +
    // 259200), before generation 2 starts at kChangeTime + 345600.
    const int64_t sec = kChangeTime + 2 * 86400 * static_cast<int64_t>(generation) +
                        static_cast<int64_t>(r.Below(86400));
    const uint32_t nsec = static_cast<uint32_t>(r.Below(1000000000));
    return inFolder(folder, [&](int dirfd) {
      // Modified files are truncated and rewritten; created files use exclusive creation, so they
      // must not already exist.
      return WriteGeneratedFile(dirfd, name, size, seed, sec, nsec, !create, buffer);
    });
  };
  std::string renamedFrom, renamedTo;
  if (changes.RenamedFolder >= 0) {
    renamedFrom = Join(root, layout.FolderPath(static_cast<size_t>(changes.RenamedFolder)));
    renamedTo = renamedFrom.substr(0, renamedFrom.rfind('/') + 1) + changes.RenamedTo;
    // In an even generation the folder still carries the name the odd generation before gave it.
    if (!odd && rename(renamedTo.c_str(), renamedFrom.c_str()) != 0) return SysError("rename", renamedTo);
  }
  for (uint64_t index : changes.Modified) {
    const TFileFacts f = layout.File(index);
    std::string error = rewrite(f.Folder, f.Name, index, f.Size, false);
    if (!error.empty()) return error;
  }
  for (uint64_t index : changes.Deleted) {
    // Odd generations unlink; even ones re-create the file under its layout name with new bytes
    // and this generation's time.
    if (odd) {
      const std::string path = Join(root, layout.FilePath(index));
      if (unlink(path.c_str()) != 0) return SysError("delete", path);
    } else {
      const TFileFacts f = layout.File(index);
      std::string error = rewrite(f.Folder, f.Name, index, f.Size, true);
      if (!error.empty()) return error;
    }
  }
  for (size_t j = 0; j < changes.Added.size(); ++j) {
    const TAddedFile& a = changes.Added[j];
    std::string error;
    if (odd) {
      // The old size 0 is unused, since create always picks a new size.
      error = rewrite(a.Folder, a.Name, layout.FileCount() + j, 0, true);
    } else {
      const std::string path = Join(Join(root, layout.FolderPath(a.Folder)), a.Name);
      // The previous odd generation created this file, so its absence is an error.
      if (unlink(path.c_str()) != 0) error = SysError("delete", path);
    }
    if (!error.empty()) return error;
  }
  // Only now, after every file operation has used the generated folder path.
  if (odd && !renamedFrom.empty() && rename(renamedFrom.c_str(), renamedTo.c_str()) != 0)
    return SysError("rename", renamedFrom);
  return "";
}

// Evenly spaced over non-anchor indices. With 9900 candidates and count 16 the step is 618.75,
// giving first + 0, first + 618, first + 1237, and so on. With no candidates count becomes 0 and
// the division never runs.
std::vector<uint64_t> PlanPerturbation(const TTreeLayout& layout, size_t count) {
  std::vector<uint64_t> files;
  const uint64_t n = layout.FileCount();
  const uint64_t first = std::min<uint64_t>(n, layout.FolderCount());
  const uint64_t candidates = n - first;
  count = static_cast<size_t>(std::min<uint64_t>(count, candidates));
  for (size_t j = 0; j < count; ++j) files.push_back(first + j * candidates / count);
  return files;
}

std::string ApplyPerturbation(const TTreeLayout& layout, const std::string& root, size_t count) {
  for (uint64_t index : PlanPerturbation(layout, count)) {
    const std::string path = Join(root, layout.FilePath(index));
    // ENOENT is accepted, so the same perturbation can be applied twice.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return SysError("delete", path);
  }
  return "";
}

}  // namespace benchkit
