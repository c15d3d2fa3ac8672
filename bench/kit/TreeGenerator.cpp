/*
 * Writes the tree a TTreeLayout describes: all folders first in layout order, then the files in
 * parallel. Files are sorted by folder and cut into jobs of at most kJobFiles files and about
 * kJobBytes bytes. Workers claim jobs through an atomic counter, and each keeps one folder open,
 * reopening only when the folder changes. Bytes come from FillContent by seed and offset, and
 * times are set after writing, so the result does not depend on which thread writes which file.
 * The first error stops every worker and is the one reported.
 */
#include "bench/kit/TreeGenerator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace benchkit {

namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr size_t kJobFiles = 256;
constexpr uint64_t kJobBytes = 64ull << 20;

std::string SysError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

struct TJob {
  size_t Begin, End;  // range in the folder-sorted file order
};

}  // namespace

std::string MakeFolders(const std::string& path) {
  if (path.empty()) return "";
  // Starting at 1 keeps a leading slash from becoming mkdir(""). For "a/b" it makes "a" and then
  // "a/b", accepting ones that already exist.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return SysError("mkdir", part);
  }
  return "";
}

std::string WriteGeneratedFile(int dirfd, const std::string& name, uint64_t size, uint64_t seed,
                               int64_t mtimeSec, uint32_t mtimeNsec, bool replace,
                               std::vector<char>& buffer) {
  // Without replace, O_EXCL makes an existing file an error. With it, O_TRUNC drops old bytes
  // beyond the new size.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (replace ? O_TRUNC : O_EXCL);
  const int fd = openat(dirfd, name.c_str(), flags, 0644);
  if (fd < 0) return SysError("create", name);
  if (buffer.size() < kBufferSize) buffer.resize(kBufferSize);
  std::string error;
  for (uint64_t offset = 0; offset < size && error.empty();) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(size - offset, kBufferSize));
    // Content depends only on seed and offset, so the 1 MiB piece boundaries never change the
    // bytes.
    FillContent(seed, offset, buffer.data(), piece);
    size_t done = 0;
    while (done < piece) {
      const ssize_t n = write(fd, buffer.data() + done, piece - done);
      if (n < 0 && errno == EINTR) continue;
      // A zero-byte write counts as failure, so the loop cannot spin.
      if (n <= 0) {
        error = SysError("write", name);
        break;
      }
      done += static_cast<size_t>(n);
    }
    offset += piece;
  }
  // Set after the last write, which would otherwise move the modification time. Access time gets
  // the same value.
  const struct timespec times[2] = {{mtimeSec, static_cast<long>(mtimeNsec)},
                                    {mtimeSec, static_cast<long>(mtimeNsec)}};
  if (error.empty() && futimens(fd, times) != 0) error = SysError("set time of", name);
  // A close error is reported only when nothing failed before it.
  if (close(fd) != 0 && error.empty()) error = SysError("close", name);
  return error;
}

TGenerateResult GenerateTree(const TTreeLayout& layout, const std::string& root, unsigned threads) {
  TGenerateResult result;
  threads = std::max(1u, threads);
  // A process-wide umask, so the 0755 and 0644 modes land on disk as given.
  umask(022);
  result.Error = MakeFolders(root);
  if (!result.Error.empty()) return result;
  const int rootfd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootfd < 0) {
    result.Error = SysError("open", root);
    return result;
  }
  // Index 0 is the root. Layout order puts every parent before its children, so mkdirat never
  // lacks a parent. An existing folder is an error here.
  for (size_t d = 1; d < layout.FolderCount(); ++d) {
    if (mkdirat(rootfd, layout.FolderPath(d).c_str(), 0755) != 0) {
      result.Error = SysError("mkdir", root + "/" + layout.FolderPath(d));
      close(rootfd);
      return result;
    }
  }
  result.Folders = layout.FolderCount();

  // Group the files by folder so each job writes into few open folders.
  const uint64_t n = layout.FileCount();
  std::vector<uint32_t> folderOf(n);
  std::vector<uint64_t> sizeOf(n);
  for (uint64_t i = 0; i < n; ++i) {
    const TFileFacts f = layout.File(i);
    folderOf[i] = f.Folder;
    sizeOf[i] = f.Size;
    result.Bytes += f.Size;
  }
  std::vector<uint64_t> order(n);
  for (uint64_t i = 0; i < n; ++i) order[i] = i;
  // stable_sort keeps index order inside each folder.
  std::stable_sort(order.begin(), order.end(),
                   [&](uint64_t a, uint64_t b) { return folderOf[a] < folderOf[b]; });
  std::vector<TJob> jobs;
  for (size_t begin = 0; begin < n;) {
    size_t end = begin;
    uint64_t bytes = 0;
    // A job takes at least one file and at most kJobFiles, and stops once its bytes reach
    // kJobBytes. 300 files of 1 KiB give jobs of 256 and 44; a 1 GiB first file gets a job of its
    // own.
    while (end < n && end - begin < kJobFiles && (end == begin || bytes < kJobBytes))
      bytes += sizeOf[order[end++]];
    jobs.push_back({begin, end});
    begin = end;
  }

  std::atomic<size_t> nextJob{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  auto worker = [&] {
    std::vector<char> buffer;
    int dirfd = -1;
    uint32_t openFolder = UINT32_MAX;
    for (size_t j; !failed && (j = nextJob++) < jobs.size();) {
      for (size_t k = jobs[j].Begin; k < jobs[j].End && !failed; ++k) {
        const TFileFacts f = layout.File(order[k]);
        std::string error;
        if (f.Folder != openFolder) {
          if (dirfd >= 0) close(dirfd);
          const std::string& rel = layout.FolderPath(f.Folder);
          // The root's relative path is empty, so "." reopens the root folder.
          dirfd = openat(rootfd, rel.empty() ? "." : rel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          openFolder = f.Folder;
          if (dirfd < 0) error = SysError("open", root + "/" + rel);
        }
        if (error.empty())
          error = WriteGeneratedFile(dirfd, f.Name, f.Size, f.ContentSeed, f.MTimeSec, f.MTimeNsec,
                                     false, buffer);
        if (!error.empty()) {
          std::lock_guard<std::mutex> lock(errorLock);
          // exchange lets only the first failing worker record its text.
          if (!failed.exchange(true)) result.Error = error;
        }
      }
    }
    if (dirfd >= 0) close(dirfd);
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  close(rootfd);
  // Files stays 0 after any failure, while Bytes already holds the planned total.
  if (result.Error.empty()) result.Files = n;
  return result;
}

}  // namespace benchkit
