/*
 * Removes a tree by listing it once with ListTree, unlinking every non-folder entry in parallel,
 * then removing the folders one depth at a time from the deepest up, and the root last. Folders go
 * last and deepest first because rmdir only succeeds on an empty folder, while all folders of one
 * depth are independent of each other.
 */
#include "bench/kit/TreeRemover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/kit/TreeWalker.h"

namespace benchkit {

namespace {

// Runs remove(item) over items with `threads` workers; returns the first error.
template <class Item, class Remove>
std::string InParallel(const std::vector<Item>& items, unsigned threads, Remove remove) {
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::string firstError;
  auto worker = [&] {
    // Each worker claims the next unclaimed index from the shared counter, so every item is handed
    // out exactly once; an error does not stop the other items from being tried.
    for (size_t i; (i = next++) < items.size();) {
      std::string error = remove(items[i]);
      if (!error.empty()) {
        std::lock_guard<std::mutex> guard(lock);
        if (firstError.empty()) firstError = error;
      }
    }
  };
  std::vector<std::thread> pool;
  // A thread count of zero still gets one worker.
  for (unsigned t = 0; t < std::max(1u, threads); ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  return firstError;
}

}  // namespace

std::string RemoveTree(const std::string& root, unsigned threads) {
  struct stat st;
  // lstat, so a root that is a link is unlinked itself rather than followed; a missing root counts
  // as success.
  if (lstat(root.c_str(), &st) != 0) return errno == ENOENT ? "" : root + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return unlink(root.c_str()) == 0 ? "" : root + ": " + std::strerror(errno);
  // The listing uses at most 8 workers, whatever the removal uses.
  TTreeListing listing = ListTree(root, std::min(threads, 8u));
  if (!listing.Error.empty()) return listing.Error;
  std::vector<std::string> files;
  std::vector<std::vector<std::string>> foldersByDepth;
  for (auto& e : listing.Entries) {
    if (e.Kind != TEntryKind::ekFolder) {
      files.push_back(root + "/" + e.Path);
      continue;
    }
    // Depth is the number of separators in the relative path: "a" is 0, "a/b" is 1.
    const size_t depth = static_cast<size_t>(std::count(e.Path.begin(), e.Path.end(), '/'));
    if (foldersByDepth.size() <= depth) foldersByDepth.resize(depth + 1);
    foldersByDepth[depth].push_back(root + "/" + e.Path);
  }
  std::string error = InParallel(files, threads, [](const std::string& path) -> std::string {
    // ENOENT counts as done, since the file is already gone.
    return unlink(path.c_str()) == 0 || errno == ENOENT ? "" : path + ": " + std::strerror(errno);
  });
  if (!error.empty()) return error;
  // Counts down from the deepest level to 0 without wrapping below zero; a failing level stops the
  // removal.
  for (size_t d = foldersByDepth.size(); d-- > 0;) {
    error = InParallel(foldersByDepth[d], threads, [](const std::string& path) -> std::string {
      return rmdir(path.c_str()) == 0 || errno == ENOENT ? "" : path + ": " + std::strerror(errno);
    });
    if (!error.empty()) return error;
  }
  return rmdir(root.c_str()) == 0 ? "" : root + ": " + std::strerror(errno);
}

}  // namespace benchkit
