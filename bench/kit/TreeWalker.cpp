/*
 * Walks a folder tree with getdents64 and fstatat, handing every entry to one sink per worker;
 * WalkTree sums counts from the sinks and ListTree merges their entries and sorts them by path.
 * With one thread the walk recurses over open folder descriptors; with more, workers share a queue
 * of relative paths guarded by a mutex and condition variable, opening each folder relative to the
 * root descriptor. The first error wins and ends the walk.
 */
#include "bench/kit/TreeWalker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace benchkit {

namespace {

// The kernel's record layout for getdents64.
struct TDirent64 {
  // d_reclen is the full record length, padding included, and is how the next record is found;
  // d_name is NUL-terminated.
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

constexpr size_t kDentsBuffer = 64 * 1024;

std::string SysError(const std::string& what, const std::string& path) {
  return what + " " + (path.empty() ? "." : path) + ": " + std::strerror(errno);
}

TEntryKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return TEntryKind::ekFile;
  if (S_ISDIR(mode)) return TEntryKind::ekFolder;
  if (S_ISLNK(mode)) return TEntryKind::ekLink;
  return TEntryKind::ekOther;
}

// Reads one open folder: calls visit(name, stat) for every entry but "." and "..".
// Returns error text.
template <class Visit>
std::string ReadFolder(int dirfd, const std::string& rel, char* buffer, Visit&& visit) {
  for (;;) {
    // Each call fills the buffer with as many records as fit and advances the folder's position; 0
    // means the end.
    const long n = syscall(SYS_getdents64, dirfd, buffer, kDentsBuffer);
    if (n < 0) return SysError("read folder", rel);
    if (n == 0) return "";
    for (long pos = 0; pos < n;) {
      const auto* d = reinterpret_cast<const TDirent64*>(buffer + pos);
      // The position moves on before any skip, so "." and ".." and vanished entries do not stall
      // the loop.
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      struct stat st;
      // With AT_SYMLINK_NOFOLLOW a link is reported as a link, never as its target.
      if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // vanished while listing
        return SysError("stat", rel.empty() ? std::string(name) : rel + "/" + name);
      }
      std::string error = visit(name, st);
      if (!error.empty()) return error;
    }
  }
}

// Walks `root` with `threads` workers; onEntry(sink, rel, name, st) sees every entry,
// with one sink per worker so the hot path takes no lock. Returns the first error.
template <class Sink, class OnEntry>
std::string Walk(const std::string& root, unsigned threads, std::vector<Sink>& sinks,
                 OnEntry onEntry) {
  const int rootfd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootfd < 0) return SysError("open", root);
  threads = std::max(1u, threads);
  // One fresh sink per worker; whatever the vector held before is discarded.
  sinks.assign(threads, Sink{});
  std::string firstError;

  if (threads == 1) {
    // Depth first by open handles: the leanest walk there is. Each depth has its own
    // getdents buffer, since a folder's records are still being read while its
    // sub-folders are walked.
    std::vector<std::unique_ptr<char[]>> buffers;
    Sink& sink = sinks[0];
    auto walkFolder = [&](auto& self, int dirfd, const std::string& rel, size_t depth) -> std::string {
      // Depth only ever grows by one per recursion, so one push_back suffices; the char arrays do
      // not move when the vector grows, so a parent's buffer pointer stays valid.
      if (buffers.size() <= depth) buffers.push_back(std::make_unique<char[]>(kDentsBuffer));
      return ReadFolder(dirfd, rel, buffers[depth].get(), [&](const char* name, const struct stat& st) {
        onEntry(sink, rel, name, st);
        if (!S_ISDIR(st.st_mode)) return std::string();
        const std::string childRel = rel.empty() ? std::string(name) : rel + "/" + name;
        // With O_NOFOLLOW, an entry replaced by a link after its stat fails to open instead of
        // being followed.
        const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return SysError("open", childRel);
        std::string error = self(self, fd, childRel, depth + 1);
        // Each descriptor closes once its subtree is done, so at most one is open per depth.
        close(fd);
        return error;
      });
    };
    firstError = walkFolder(walkFolder, rootfd, "", 0);
    close(rootfd);
    return firstError;
  }

  // Several workers share a queue of folders still to read.
  std::mutex lock;
  std::condition_variable wake;
  // The empty path stands for the root.
  std::deque<std::string> queue{""};
  // Counts folders being read; an empty queue with busy at zero means no more folders can appear,
  // and all workers exit.
  size_t busy = 0;
  bool failed = false;
  auto worker = [&](Sink& sink) {
    std::vector<char> buffer(kDentsBuffer);
    std::vector<std::string> found;
    for (;;) {
      std::string rel;
      {
        std::unique_lock<std::mutex> guard(lock);
        // A worker with nothing queued waits while others are busy, since they may still push
        // sub-folders.
        wake.wait(guard, [&] { return failed || !queue.empty() || busy == 0; });
        if (failed || queue.empty()) return;
        rel = std::move(queue.front());
        queue.pop_front();
        ++busy;
      }
      std::string error;
      // The root is read through a duplicate so the close below leaves rootfd open for the other
      // workers' openat calls.
      const int fd = rel.empty() ? dup(rootfd)
                                 : openat(rootfd, rel.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) {
        error = SysError("open", rel);
      } else {
        error = ReadFolder(fd, rel, buffer.data(), [&](const char* name, const struct stat& st) {
          onEntry(sink, rel, name, st);
          // Sub-folders are kept locally and queued only once the folder is done, so the lock is
          // taken twice per folder, not per entry.
          if (S_ISDIR(st.st_mode)) found.push_back(rel.empty() ? std::string(name) : rel + "/" + name);
          return std::string();
        });
        close(fd);
      }
      {
        std::lock_guard<std::mutex> guard(lock);
        --busy;
        // Only the first error is kept; failed makes every worker return at its next wait, while
        // folders already being read finish.
        if (!error.empty() && !failed) {
          failed = true;
          firstError = error;
        }
        for (auto& f : found) queue.push_back(std::move(f));
        found.clear();
      }
      // Wakes waiters both for new work and for the end, when busy has dropped to zero with
      // nothing queued.
      wake.notify_all();
    }
  };
  std::vector<std::thread> pool;
  // std::ref hands each worker its own sink, so sinks are written without a lock.
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker, std::ref(sinks[t]));
  for (auto& t : pool) t.join();
  close(rootfd);
  return firstError;
}

}  // namespace

TWalkTotals WalkTree(const std::string& root, unsigned threads) {
  std::vector<TWalkTotals> sinks;
  TWalkTotals total;
  total.Error = Walk(root, threads, sinks,
                     [](TWalkTotals& t, const std::string&, const char*, const struct stat& st) {
                       if (S_ISREG(st.st_mode)) {
                         ++t.Files;
                         t.Bytes += static_cast<uint64_t>(st.st_size);
                       } else if (S_ISDIR(st.st_mode)) {
                         ++t.Folders;
                       } else {
                         ++t.Others;
                       }
                     });
  // Per-worker totals are summed only after all workers have joined.
  for (const auto& s : sinks) {
    total.Files += s.Files;
    total.Folders += s.Folders;
    total.Others += s.Others;
    total.Bytes += s.Bytes;
  }
  return total;
}

TTreeListing ListTree(const std::string& root, unsigned threads) {
  std::vector<std::vector<TTreeEntry>> sinks;
  TTreeListing listing;
  listing.Error = Walk(root, threads, sinks,
                       [](std::vector<TTreeEntry>& out, const std::string& rel, const char* name,
                          const struct stat& st) {
                         TTreeEntry e;
                         e.Path = rel.empty() ? std::string(name) : rel + "/" + name;
                         e.Kind = KindOf(st.st_mode);
                         e.Size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
                         // Nanoseconds since the epoch: tv_sec 2 and tv_nsec 5 give 2000000005.
                         e.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                                     st.st_mtim.tv_nsec;
                         out.push_back(std::move(e));
                       });
  size_t total = 0;
  for (auto& s : sinks) total += s.size();
  listing.Entries.reserve(total);
  for (auto& s : sinks)
    for (auto& e : s) listing.Entries.push_back(std::move(e));
  // Worker order varies from run to run, so the entries are sorted for a stable result. Byte order
  // puts a parent before its children ("a" before "a/x"), but siblings can fall between them:
  // "a-b" sorts between the two because '-' is below '/'.
  std::sort(listing.Entries.begin(), listing.Entries.end(),
            [](const TTreeEntry& a, const TTreeEntry& b) { return a.Path < b.Path; });
  return listing;
}

}  // namespace benchkit
