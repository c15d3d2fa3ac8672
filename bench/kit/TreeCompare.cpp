/*
 * Compares two directory trees: it lists both, merges the sorted listings by path, then checks
 * file contents in parallel. The merge runs on the calling thread and counts entries that are
 * missing, extra, of another kind, of another size or outside the time tolerance. Only files that
 * pass all of these are queued for a byte comparison. Workers take queued files through a shared
 * atomic index, each with its own pair of buffers, and all counts and examples go through note
 * under one mutex.
 */
#include "bench/kit/TreeCompare.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/kit/TreeWalker.h"

namespace benchkit {

namespace {

constexpr size_t kChunk = 256 * 1024;

// Reads up to `size` bytes; returns how many (short only at the end or on error).
ssize_t ReadFull(int fd, char* buffer, size_t size) {
  // Retries after EINTR and short reads, so fewer bytes than asked means end of file.
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool SameContent(const std::string& a, const std::string& b, char* bufA, char* bufB) {
  const int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // b is opened only if a opened. O_NOFOLLOW makes a symbolic link fail to open, and that counts
  // as a difference.
  const int fb = fa < 0 ? -1 : open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  bool same = fa >= 0 && fb >= 0;
  while (same) {
    const ssize_t na = ReadFull(fa, bufA, kChunk);
    const ssize_t nb = ReadFull(fb, bufB, kChunk);
    // Chunks are read in lockstep, so a length mismatch in any chunk means one file ends sooner.
    if (na < 0 || na != nb || std::memcmp(bufA, bufB, static_cast<size_t>(na)) != 0) same = false;
    // A short chunk is the last one. Two empty files compare equal after one round of zero-byte
    // reads.
    if (na <= 0 || static_cast<size_t>(na) < kChunk) break;
  }
  if (fa >= 0) close(fa);
  if (fb >= 0) close(fb);
  return same;
}

}  // namespace

TCompareResult CompareTrees(const std::string& source, const std::string& target,
                            const TCompareOptions& options) {
  TCompareResult result;
  TTreeListing src = ListTree(source, options.Threads);
  TTreeListing tgt = ListTree(target, options.Threads);
  result.Error = !src.Error.empty() ? src.Error : tgt.Error;
  if (!result.Error.empty()) return result;
  result.Entries = src.Entries.size();

  std::mutex lock;
  // Workers call this at the same time, so the counter and Examples are both guarded. Differences
  // past MaxExamples are only counted.
  auto note = [&](uint64_t& counter, const char* what, const std::string& path) {
    std::lock_guard<std::mutex> guard(lock);
    ++counter;
    if (result.Examples.size() < options.MaxExamples) result.Examples.push_back(std::string(what) + ": " + path);
  };

  // Merge the two sorted listings; files that agree on metadata queue for a content check.
  std::vector<const TTreeEntry*> contentChecks;
  size_t i = 0, j = 0;
  while (i < src.Entries.size() || j < tgt.Entries.size()) {
    // Both listings must be sorted by the same < on Path. The smaller path has no partner on the
    // other side.
    if (j == tgt.Entries.size() || (i < src.Entries.size() && src.Entries[i].Path < tgt.Entries[j].Path)) {
      note(result.Missing, "missing in target", src.Entries[i++].Path);
      continue;
    }
    if (i == src.Entries.size() || tgt.Entries[j].Path < src.Entries[i].Path) {
      note(result.Extra, "extra in target", tgt.Entries[j++].Path);
      continue;
    }
    const TTreeEntry& s = src.Entries[i++];
    const TTreeEntry& t = tgt.Entries[j++];
    if (s.Kind != t.Kind) {
      note(result.KindDiffers, "kind differs", s.Path);
    } else if (s.Kind == TEntryKind::ekFile) {
      // Absolute difference in nanoseconds.
      const int64_t dt = s.MTimeNs > t.MTimeNs ? s.MTimeNs - t.MTimeNs : t.MTimeNs - s.MTimeNs;
      // The checks stop at the first mismatch, so each file adds to at most one counter. A size
      // difference hides a time difference.
      if (s.Size != t.Size) note(result.SizeDiffers, "size differs", s.Path);
      else if (options.TimeToleranceNs >= 0 && dt > options.TimeToleranceNs) note(result.TimeDiffers, "time differs", s.Path);
      else if (options.Contents) contentChecks.push_back(&s);
    }
  }

  std::atomic<size_t> next{0};
  auto worker = [&] {
    auto bufA = std::make_unique<char[]>(kChunk);
    auto bufB = std::make_unique<char[]>(kChunk);
    // The post-increment hands each index to exactly one worker. The pointers point into
    // src.Entries, which stays untouched until the join.
    for (size_t k; (k = next++) < contentChecks.size();) {
      const std::string& rel = contentChecks[k]->Path;
      if (!SameContent(source + "/" + rel, target + "/" + rel, bufA.get(), bufB.get()))
        note(result.ContentDiffers, "content differs", rel);
    }
  };
  std::vector<std::thread> pool;
  // At least one worker, so a zero thread count still checks contents.
  for (unsigned t = 0; t < std::max(1u, options.Threads); ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  return result;
}

}  // namespace benchkit
