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
constexpr int64_t kMonth = 30 * 86400;

std::string SysError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string Join(const std::string& root, const std::string& rel) {
  return rel.empty() ? root : root + "/" + rel;
}

}  // namespace

TChangeSet PlanChangeSet(const TTreeLayout& layout) {
  TChangeSet changes;
  const TTreeSpec& spec = layout.Spec();
  TRng r(SubSeed(spec.Seed, stChange, 0));
  const uint64_t n = layout.FileCount();
  const uint64_t first = std::min<uint64_t>(n, layout.FolderCount());  // anchors stay
  const uint64_t candidates = n - first;
  const uint64_t k = std::min<uint64_t>(std::max<uint64_t>(1, n / 100), candidates / 2);

  // Floyd's sampling of 2k distinct candidates, then a shuffle to split them.
  std::set<uint64_t> picked;
  for (uint64_t j = candidates - 2 * k; j < candidates; ++j) {
    const uint64_t t = r.Below(j + 1);
    picked.insert(picked.count(t) ? j : t);
  }
  std::vector<uint64_t> chosen(picked.begin(), picked.end());
  for (size_t i = chosen.size(); i > 1; --i) std::swap(chosen[i - 1], chosen[r.Below(i)]);
  for (size_t i = 0; i < chosen.size(); ++i)
    (i < k ? changes.Modified : changes.Deleted).push_back(first + chosen[i]);
  std::sort(changes.Modified.begin(), changes.Modified.end());
  std::sort(changes.Deleted.begin(), changes.Deleted.end());

  const uint64_t added = std::max<uint64_t>(1, n / 100);
  for (uint64_t j = 0; j < added; ++j) {
    TRng fr(SubSeed(spec.Seed, stChangeFile, n + j));
    TAddedFile a;
    a.Folder = static_cast<uint32_t>(fr.Below(layout.FolderCount()));
    char name[64];
    std::snprintf(name, sizeof name, "new_%07llu.txt", static_cast<unsigned long long>(j));
    a.Name = name;
    const uint64_t s1 = fr.Next(), s2 = fr.Next();
    a.Size = PickSize(s1, s2, spec.MinSize, std::max(spec.MinSize, spec.MaxSize));
    a.ContentSeed = fr.Next();
    a.MTimeSec = kChangeTime + static_cast<int64_t>(fr.Below(kMonth));
    a.MTimeNsec = static_cast<uint32_t>(fr.Below(1000000000));
    changes.Added.push_back(a);
  }

  const uint32_t level = std::min<uint32_t>(2, spec.Depth);
  if (level > 0) {
    std::vector<size_t> atLevel;
    for (size_t d = 0; d < layout.FolderCount(); ++d)
      if (layout.FolderLevel(d) == level) atLevel.push_back(d);
    changes.RenamedFolder = static_cast<int64_t>(atLevel[r.Below(atLevel.size())]);
    const std::string& path = layout.FolderPath(static_cast<size_t>(changes.RenamedFolder));
    changes.RenamedTo = path.substr(path.rfind('/') + 1) + " renamed";
  }
  return changes;
}

std::string ApplyChangeSet(const TTreeLayout& layout, const TChangeSet& changes,
                           const std::string& root) {
  std::vector<char> buffer;
  auto inFolder = [&](uint32_t folder, auto&& action) -> std::string {
    const std::string path = Join(root, layout.FolderPath(folder));
    const int dirfd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return SysError("open", path);
    std::string error = action(dirfd);
    close(dirfd);
    return error;
  };
  for (uint64_t index : changes.Modified) {
    const TFileFacts f = layout.File(index);
    TRng r(SubSeed(layout.Spec().Seed, stChangeFile, index));
    uint64_t size = f.Size;
    if (r.Next() & 1) {  // half keep their size: only the time and bytes tell them apart
      const uint64_t s1 = r.Next(), s2 = r.Next();
      size = PickSize(s1, s2, layout.Spec().MinSize, std::max(layout.Spec().MinSize, layout.Spec().MaxSize));
    }
    const uint64_t seed = r.Next();
    const int64_t sec = kChangeTime + static_cast<int64_t>(r.Below(kMonth));
    const uint32_t nsec = static_cast<uint32_t>(r.Below(1000000000));
    std::string error = inFolder(f.Folder, [&](int dirfd) {
      return WriteGeneratedFile(dirfd, f.Name, size, seed, sec, nsec, true, buffer);
    });
    if (!error.empty()) return error;
  }
  for (uint64_t index : changes.Deleted) {
    const std::string path = Join(root, layout.FilePath(index));
    if (unlink(path.c_str()) != 0) return SysError("delete", path);
  }
  for (const TAddedFile& a : changes.Added) {
    std::string error = inFolder(a.Folder, [&](int dirfd) {
      return WriteGeneratedFile(dirfd, a.Name, a.Size, a.ContentSeed, a.MTimeSec, a.MTimeNsec,
                                false, buffer);
    });
    if (!error.empty()) return error;
  }
  if (changes.RenamedFolder >= 0) {
    const std::string& rel = layout.FolderPath(static_cast<size_t>(changes.RenamedFolder));
    const std::string from = Join(root, rel);
    const std::string to = from.substr(0, from.rfind('/') + 1) + changes.RenamedTo;
    if (rename(from.c_str(), to.c_str()) != 0) return SysError("rename", from);
  }
  return "";
}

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
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return SysError("delete", path);
  }
  return "";
}

}  // namespace benchkit
