// Change notification for folders (inotify): one instance watches any number of
// folders, each watch naming one folder (not its sub-folders); a caller that wants a
// tree adds the sub-folders itself. Events are read without blocking once Fd() is
// readable. One thread uses an instance at a time. Failures are errno values:
// ENOSPC from AddWatch means the system's limit of watches (fs.inotify.max_user_watches)
// is reached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What happened, as bits (several may be set in one event).
enum TWatchEventBits : uint32_t {
  weChanged = 1,         // content or attributes of an entry changed, or it was written and closed
  weCreated = 2,         // an entry appeared (created, or moved in)
  weRemoved = 4,         // an entry went away (deleted, or moved out)
  weFolderGone = 8,      // the watched folder itself was deleted or moved away
  weWatchEnded = 16,     // the watch no longer exists (its folder is gone or it was removed)
  weOverflow = 32,       // events were lost: the queue overflowed (Wd is -1)
  weIsDirectory = 64,    // the entry is a folder
};

struct TWatchEvent {
  int Wd = -1;        // the watch it belongs to
  uint32_t Bits = 0;  // TWatchEventBits
  std::string Name;   // the entry's name inside the watched folder ("" for the folder itself)
};

class TInotify {
 public:
  TInotify() = default;
  ~TInotify() { Close(); }
  TInotify(const TInotify&) = delete;
  TInotify& operator=(const TInotify&) = delete;

  // 0 or errno (EMFILE when the per-user limit of instances is reached).
  int Open();
  void Close();
  int Fd() const { return FFd; }

  // Watches the entries of folder `path` (links not followed). `contentChanges` false:
  // only entries that appear or go away (cheap: a task folder); true: writes too.
  // Returns the watch (>= 0) or -errno. Watching a folder again returns the same watch.
  int AddWatch(const std::string& path, bool contentChanges);
  void RemoveWatch(int wd);

  // Appends every event queued now; false when none was (or on a read error).
  bool Read(std::vector<TWatchEvent>& events);

  // The system's limit of watches per user, or -1 when it cannot be read.
  static long MaxUserWatches();

 private:
  int FFd = -1;
};

}  // namespace platform
