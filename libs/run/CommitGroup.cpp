#include "libs/run/CommitGroup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <set>

#include "libs/base/ExceptionText.h"

namespace {

std::string ParentFolder(const std::string& path) {
  size_t p = path.find_last_of('/');
  if (p == std::string::npos) return ".";
  return p == 0 ? "/" : path.substr(0, p);
}

// Runs fn(i) for i in [0, n) on up to `threads` threads.
void ParallelFor(size_t n, size_t threads, const std::function<void(size_t)>& fn) {
  threads = std::min(threads, n);
  if (threads <= 1) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i = next++; i < n; i = next++) fn(i);
    });
  for (auto& th : pool) th.join();
}

}  // namespace

TCommitGroup::TCommitGroup(TCommitLimits limits, TRunner runner)
    : FLimits(limits), FRunner(std::move(runner)) {
  FThread = std::thread([this] { ThreadMain(); });
}

TCommitGroup::~TCommitGroup() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
    FCloseUpTo = FAdded;
  }
  FChanged.notify_all();
  FThread.join();
}

void TCommitGroup::Add(TCommitEntry entry) {
  std::unique_lock<std::mutex> lock(FLock);
  // Bounded backlog: a slow disk slows the copy threads instead of piling up copies.
  FChanged.wait(lock, [&] { return FOpen.size() < FLimits.MaxFiles * 8 || FStopping; });
  if (FOpen.empty()) FOpenSince = std::chrono::steady_clock::now();
  FOpenBytes += entry.Bytes;
  FOpen.push_back(std::move(entry));
  ++FAdded;
  if (FOpen.size() >= FLimits.MaxFiles || FOpenBytes >= FLimits.MaxBytes) FChanged.notify_all();
}

void TCommitGroup::CloseNow() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FCloseUpTo = FAdded;
  }
  FChanged.notify_all();
}

void TCommitGroup::Flush() {
  std::unique_lock<std::mutex> lock(FLock);
  uint64_t target = FAdded;
  FCloseUpTo = std::max(FCloseUpTo, target);
  FChanged.notify_all();
  FChanged.wait(lock, [&] { return FCompleted >= target; });
}

int64_t TCommitGroup::GroupsCommitted() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FGroups;
}

int64_t TCommitGroup::FlushCalls() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FFlushCalls;
}

void TCommitGroup::ThreadMain() {
  std::unique_lock<std::mutex> lock(FLock);
  while (true) {
    auto due = [&] {
      if (FOpen.empty()) return false;
      return FTaken < FCloseUpTo || FOpen.size() >= FLimits.MaxFiles || FOpenBytes >= FLimits.MaxBytes ||
             std::chrono::steady_clock::now() - FOpenSince >= std::chrono::milliseconds(FLimits.MaxAgeMs);
    };
    if (!due()) {
      if (FStopping && FOpen.empty()) return;
      if (FOpen.empty())
        FChanged.wait(lock);
      else
        FChanged.wait_until(lock, FOpenSince + std::chrono::milliseconds(FLimits.MaxAgeMs));
      continue;
    }
    // Closing takes at most one group's worth; the rest forms the next group.
    std::vector<TCommitEntry> group;
    size_t take = 0;
    int64_t bytes = 0;
    while (take < FOpen.size() && take < FLimits.MaxFiles && (take == 0 || bytes < FLimits.MaxBytes))
      bytes += FOpen[take++].Bytes;
    group.assign(std::make_move_iterator(FOpen.begin()), std::make_move_iterator(FOpen.begin() + take));
    FOpen.erase(FOpen.begin(), FOpen.begin() + take);
    FOpenBytes -= bytes;
    FOpenSince = std::chrono::steady_clock::now();
    FTaken += take;
    FChanged.notify_all();  // room for waiting Add calls
    lock.unlock();
    Commit(group);
    lock.lock();
    FCompleted += take;
    ++FGroups;
    FChanged.notify_all();
  }
}

std::set<uint64_t> TCommitGroup::FlushData(std::vector<TCommitEntry>& group,
                                           std::vector<platform::TFileOpError>& results) {
  std::map<uint64_t, std::vector<size_t>> byDevice;
  for (size_t i = 0; i < group.size(); ++i) byDevice[group[i].Device].push_back(i);
  std::set<uint64_t> whole;
  int64_t calls = 0;
  for (auto& [device, members] : byDevice) {
    bool useSyncFs = false;
    platform::TFileOpError e = platform::FileSystemOf(group[members[0]].TempPath, nullptr, &useSyncFs);
    if (!e.Failed() && useSyncFs) {
      e = platform::SyncFileSystem(group[members[0]].TempPath);
      ++calls;
      if (!e.Failed()) {
        whole.insert(device);
        continue;
      }
      // A failed syncfs says nothing about which file is affected: flush each one.
    }
    ParallelFor(members.size(), 8, [&](size_t k) {
      results[members[k]] = platform::SyncFileData(group[members[k]].TempPath);
    });
    calls += int64_t(members.size());
  }
  std::lock_guard<std::mutex> lock(FLock);
  FFlushCalls += calls;
  return whole;
}

void TCommitGroup::FlushNames(std::vector<TCommitEntry>& group, const std::vector<bool>& renamed,
                              const std::set<uint64_t>& whole, std::vector<platform::TFileOpError>& results) {
  // Where a syncfs flushed the data it also makes the renames durable (it commits the
  // file system's journal or log), so one call per file system replaces a flush of every
  // folder, which costs a journal commit each. Elsewhere each touched folder is flushed.
  std::map<uint64_t, std::vector<size_t>> byDevice;
  std::map<std::string, std::vector<size_t>> folders;
  for (size_t i = 0; i < group.size(); ++i) {
    if (!renamed[i]) continue;
    if (whole.count(group[i].Device))
      byDevice[group[i].Device].push_back(i);
    else
      folders[ParentFolder(group[i].DestPath)].push_back(i);
  }
  int64_t calls = 0;
  for (auto& [device, members] : byDevice) {
    ++calls;
    platform::TFileOpError e = platform::SyncFileSystem(ParentFolder(group[members[0]].DestPath));
    // The files are complete under their names, but the names may not survive a crash:
    // not reported as done, so the next run compares them again.
    if (e.Failed())
      for (size_t i : members) results[i] = e;
  }
  for (auto& [folder, members] : folders) {
    ++calls;
    platform::TFileOpError e = platform::SyncFolder(folder);
    if (e.Failed())
      for (size_t i : members) results[i] = e;
  }
  std::lock_guard<std::mutex> lock(FLock);
  FFlushCalls += calls;
}

void TCommitGroup::Place(std::vector<TCommitEntry>& group, std::vector<platform::TFileOpError>& results,
                         std::vector<bool>& renamed) {
  Hook(cpBeforeFlush, 0);
  const std::set<uint64_t> whole = FlushData(group, results);
  Hook(cpAfterFlush, 0);

  for (size_t i = 0; i < group.size(); ++i) {
    TCommitEntry& entry = group[i];
    if (!results[i].Failed()) {
      results[i] = platform::ReplaceWithTempCopy(entry.TempPath, entry.DestPath, entry.Expect);
      renamed[i] = !results[i].Failed();
    }
    if (results[i].Failed()) platform::RemovePath(entry.TempPath);
    Hook(cpAfterRename, i);
  }
  FlushNames(group, renamed, whole, results);
  Hook(cpAfterFolderFlush, 0);
}

void TCommitGroup::Commit(std::vector<TCommitEntry>& group) {
  std::vector<platform::TFileOpError> results(group.size());
  std::vector<bool> renamed(group.size(), false);
  std::vector<std::string> errors;
  try {
    Place(group, results, renamed);
  } catch (...) {
    // Whatever is not in place yet fails; its temporary copy goes, its source is untouched.
    errors.push_back(CurrentExceptionText());
    for (size_t i = 0; i < group.size(); ++i) {
      if (renamed[i]) continue;
      if (!results[i].Failed()) results[i] = platform::SystemError(EIO, "commit", group[i].DestPath);
      platform::RemovePath(group[i].TempPath);
    }
  }

  // A throwing completion must not end the group's thread or keep the other entries from
  // being completed.
  auto complete = [&] {
    for (size_t i = 0; i < group.size(); ++i) {
      if (!group[i].OnDone) continue;
      try {
        group[i].OnDone(results[i]);
      } catch (...) {
        errors.push_back(CurrentExceptionText());
      }
    }
    if (FOnError)
      for (const std::string& text : errors) FOnError(text);
  };
  if (FRunner)
    FRunner(complete);
  else
    complete();
}
