/*
 * Keeps one inotify watch per folder as nodes keyed by watch descriptor. Each node points to its
 * parent's watch and to the root whose walk added it, and roots sit in slots that tasks share by
 * path. SetTask adds and drops roots, and AddTree walks a root's folders depth-first until a watch
 * limit stops it. Read turns raw events into changed task ids, watches new sub-folders and
 * unwatches roots whose top folder went away. Retry rewatches roots that came back, and
 * TasksNeedingFallback and AnyRootMissing tell the scheduler what it must cover by polling or
 * retrying.
 */
#include "service/RealtimeWatch.h"

#include <cerrno>

#include "platform/DirReader.h"
#include "platform/SystemError.h"

namespace {

// The same numbers as the journal's warning and notice priorities.
constexpr int kWarning = 4;
constexpr int kNotice = 5;

}  // namespace

TRealtimeWatch::TRealtimeWatch(long maxWatches, TLog log) : FMaxWatches(maxWatches), FLog(std::move(log)) {}

int TRealtimeWatch::Open() { return FNotify.Open(); }

// Climbs parent links, prefixing each name. A root node holds its full path and the others only a
// name, so root "/data" with child "a" and grandchild "b" gives "/data/a/b". The result is empty
// if a link in the chain is no longer known.
std::string TRealtimeWatch::NodePath(int wd) const {
  std::string path;
  for (int cur = wd; cur >= 0;) {
    auto it = FNodes.find(cur);
    if (it == FNodes.end()) return {};
    path = it->second.Parent < 0 ? it->second.Name + path : "/" + it->second.Name + path;
    cur = it->second.Parent;
  }
  return path;
}

// Slots without tasks are skipped, so a freed slot that still holds the same path is not matched.
int TRealtimeWatch::FindRoot(const std::string& path) const {
  for (size_t i = 0; i < FRoots.size(); ++i)
    if (FRoots[i].Path == path && !FRoots[i].Tasks.empty()) return static_cast<int>(i);
  return -1;
}

int TRealtimeWatch::AddOne(const std::string& path, int parentWd, int root) {
  // The service limit counts every watch held across all roots. With a limit of 100 and 100 nodes,
  // the next folder gets -ENOSPC, the same answer as the kernel's limit.
  if (FMaxWatches >= 0 && static_cast<long>(FNodes.size()) >= FMaxWatches) return -ENOSPC;
  const int wd = FNotify.AddWatch(path, true);
  if (wd < 0) return wd;
  // Adding a folder that is already watched yields its existing descriptor, so the node may
  // already exist.
  auto [it, added] = FNodes.try_emplace(wd);
  if (added) {
    it->second.Parent = parentWd;
    it->second.Root = root;
    const size_t slash = path.rfind('/');
    it->second.Name = parentWd < 0 || slash == std::string::npos ? path : path.substr(slash + 1);
  } else if (it->second.Root != root) {
    // The folder is watched for another root as well. It is recorded so that events reach both
    // roots and the watch survives the removal of either one.
    FExtraRoots.emplace(wd, root);
  } else if (parentWd >= 0 && it->second.Parent >= 0) {
    // A folder moved inside the tree keeps its watch: its place changed.
    const size_t slash = path.rfind('/');
    it->second.Parent = parentWd;
    it->second.Name = path.substr(slash + 1);
  }
  return wd;
}

bool TRealtimeWatch::AddTree(const std::string& top, int parentWd, int root) {
  struct TPending {
    std::string Path;
    int Parent;
  };
  std::vector<TPending> stack{{top, parentWd}};
  platform::TDirReader reader;
  while (!stack.empty()) {
    TPending cur = std::move(stack.back());
    stack.pop_back();
    // Each folder is watched before its entries are read, so its descriptor becomes the parent of
    // the sub-folders pushed next.
    const int wd = AddOne(cur.Path, cur.Parent, root);
    // No watch to be had (the limit, kernel memory, or no inotify at all): such tasks run
    // periodically instead, never silently not at all.
    if (wd == -ENOSPC || wd == -ENOMEM || wd == -EBADF) {
      TRoot& r = FRoots[root];
      r.LimitHit = true;
      if (wd == -EBADF) return false;  // said once when the instance could not be made
      // Logged once for the whole object, not once per root. Every root that hits the limit still
      // gets LimitHit.
      if (!FLimitReported) {
        FLimitReported = true;
        const long system = platform::TInotify::MaxUserWatches();
        FLog(kWarning, "real-time watch limit reached after " + std::to_string(FNodes.size()) +
                           " folders (fs.inotify.max_user_watches=" + std::to_string(system) +
                           (FMaxWatches >= 0 ? ", service limit " + std::to_string(FMaxWatches) : std::string()) +
                           ") while watching \"" + cur.Path + "\" for " + r.TaskNames +
                           ": such tasks now also run periodically; raise fs.inotify.max_user_watches to watch every folder");
      }
      return false;
    }
    if (wd < 0) continue;  // vanished or unreadable meanwhile: nothing to watch there
    // The folder is opened without following a link, unlike a root's probe in SetTask.
    if (reader.Open(cur.Path, /*followLink=*/false) != 0) continue;
    platform::TDirEntry entry;
    while (reader.Next(entry))
      if (entry.Kind == platform::TDirEntryKind::Directory)
        stack.push_back({cur.Path + "/" + std::string(entry.Name), wd});
    reader.Close();
  }
  return true;
}

// Removes this root's watches, except those another root also holds; their ownership moves to one
// of those roots. Afterwards the root reads as unwatched with no limit hit.
void TRealtimeWatch::UnwatchRoot(int root) {
  for (auto it = FNodes.begin(); it != FNodes.end();) {
    if (it->second.Root == root) {
      // A watch another root also uses stays; that root becomes its owner.
      auto extra = FExtraRoots.find(it->first);
      if (extra != FExtraRoots.end()) {
        it->second.Root = extra->second;
        FExtraRoots.erase(extra);
        ++it;
        continue;
      }
      FNotify.RemoveWatch(it->first);
      it = FNodes.erase(it);
    } else {
      ++it;
    }
  }
  // Also drops entries where this root was only an extra owner of another root's watch.
  for (auto it = FExtraRoots.begin(); it != FExtraRoots.end();)
    it = it->second == root ? FExtraRoots.erase(it) : std::next(it);
  FRoots[root].Watched = false;
  FRoots[root].LimitHit = false;
}

void TRealtimeWatch::SetTask(const std::string& id, const std::string& name,
                             const std::vector<std::string>& folders) {
  std::set<std::string> wanted;
  // Trailing slashes are trimmed but a lone "/" stays, so "/data/" and "/data" share one root.
  // Duplicates collapse in the set.
  for (std::string f : folders) {
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    if (!f.empty()) wanted.insert(f);
  }
  for (size_t i = 0; i < FRoots.size(); ++i) {
    TRoot& r = FRoots[i];
    // First pass: the task leaves roots it no longer wants. A root left without tasks loses its
    // watches, but its slot stays.
    if (!r.Tasks.count(id) || wanted.count(r.Path)) continue;
    r.Tasks.erase(id);
    if (r.Tasks.empty()) UnwatchRoot(static_cast<int>(i));
  }
  for (const std::string& path : wanted) {
    int root = FindRoot(path);
    if (root >= 0 && FRoots[root].Tasks.count(id)) continue;
    const std::string label = "task " + id + " (\"" + name + "\")";
    if (root >= 0) {
      FRoots[root].Tasks.insert(id);
      FRoots[root].TaskNames += ", " + label;
      continue;
    }
    // Reuses the first slot without tasks, else appends. Slots are never erased, so root indexes
    // held in nodes and in FExtraRoots keep their meaning.
    size_t slot = 0;
    while (slot < FRoots.size() && !FRoots[slot].Tasks.empty()) ++slot;
    if (slot == FRoots.size()) FRoots.emplace_back();
    FRoots[slot] = TRoot{path, {id}, label};
    root = static_cast<int>(slot);
    // The root itself is probed following a link. If it cannot be opened, the root stays
    // unwatched, so AnyRootMissing is true and Retry picks it up later.
    const int probe = platform::TDirReader().Open(path, true);
    if (probe != 0) {
      // Marked as reported so Retry's "is back" line is paired with this one and no removal line
      // repeats it.
      FRoots[root].Reported = true;
      FLog(kWarning, "real-time: source folder \"" + path + "\" of " + label + " cannot be watched (" +
                         platform::SystemErrorText(probe) + "); watching starts when it appears");
      continue;
    }
    FRoots[root].Watched = true;
    // A limit stop is not checked here; it shows through the root's LimitHit.
    AddTree(path, -1, root);
  }
}

void TRealtimeWatch::MarkRoot(int root, std::set<std::string>& changed) const {
  if (root < 0 || root >= static_cast<int>(FRoots.size())) return;
  changed.insert(FRoots[root].Tasks.begin(), FRoots[root].Tasks.end());
}

// Reads until nothing is queued. Events for descriptors no longer known (unwatched earlier, maybe
// in this same batch) are dropped.
void TRealtimeWatch::Read(TEvents& events) {
  std::vector<platform::TWatchEvent> raw;
  while (FNotify.Read(raw)) {
    for (const auto& ev : raw) {
      if (ev.Bits & platform::weOverflow) {
        events.Overflow = true;
        continue;
      }
      auto it = FNodes.find(ev.Wd);
      if (it == FNodes.end()) continue;
      const int root = it->second.Root;
      auto extras = FExtraRoots.equal_range(ev.Wd);
      // The owning root first, then every extra owner: each one's tasks see the event.
      std::vector<int> roots{root};
      for (auto e = extras.first; e != extras.second; ++e) roots.push_back(e->second);
      // The watch itself has ended, so only its bookkeeping goes. If it was a top folder, its
      // roots read as missing and Retry takes them up.
      if (ev.Bits & platform::weWatchEnded) {
        const bool wasRoot = it->second.Parent < 0;
        FExtraRoots.erase(ev.Wd);
        FNodes.erase(it);
        if (wasRoot)
          for (int r : roots) FRoots[r].Watched = false;
        continue;
      }
      // Only a top folder going away unwatches the root. For a sub-folder, the event falls through
      // and counts as a change.
      if ((ev.Bits & platform::weFolderGone) && it->second.Parent < 0) {
        // Moved away or deleted: what the watches follow is no longer the task's folder.
        for (int r : roots) {
          UnwatchRoot(r);
          if (FRoots[r].Reported) continue;
          FRoots[r].Reported = true;
          FLog(kWarning, "real-time: source folder \"" + FRoots[r].Path + "\" of " + FRoots[r].TaskNames +
                             " was removed; watching resumes when it reappears");
        }
        continue;
      }
      for (int r : roots) MarkRoot(r, events.Changed);
      if ((ev.Bits & platform::weCreated) && (ev.Bits & platform::weIsDirectory) && !ev.Name.empty()) {
        const std::string path = NodePath(ev.Wd) + "/" + ev.Name;
        // A new sub-folder is walked at once with the creating folder as parent. Once the owning
        // root has hit the limit, nothing more is added, and periodic runs cover it instead.
        if (!FRoots[root].LimitHit) AddTree(path, ev.Wd, root);
      }
    }
    raw.clear();
  }
}

// Looks only at roots that have tasks but no top watch, and whose folder opens again. Leftover
// watches are cleared first and Reported is reset, so a later removal is logged again.
std::set<std::string> TRealtimeWatch::Retry() {
  std::set<std::string> back;
  for (size_t i = 0; i < FRoots.size(); ++i) {
    TRoot& r = FRoots[i];
    if (r.Tasks.empty() || r.Watched) continue;
    if (platform::TDirReader().Open(r.Path, true) != 0) continue;
    UnwatchRoot(static_cast<int>(i));  // watches of folders below that may be left over
    r.Watched = true;
    r.Reported = false;
    FLog(kNotice, "real-time: source folder \"" + r.Path + "\" of " + r.TaskNames + " is back; watching again");
    AddTree(r.Path, -1, static_cast<int>(i));
    back.insert(r.Tasks.begin(), r.Tasks.end());
  }
  return back;
}

// A task appears here while any of its roots has LimitHit. That flag is cleared only by
// UnwatchRoot.
std::set<std::string> TRealtimeWatch::TasksNeedingFallback() const {
  std::set<std::string> out;
  for (const auto& r : FRoots)
    if (r.LimitHit) out.insert(r.Tasks.begin(), r.Tasks.end());
  return out;
}

bool TRealtimeWatch::AnyRootMissing() const {
  for (const auto& r : FRoots)
    if (!r.Tasks.empty() && !r.Watched) return true;
  return false;
}
