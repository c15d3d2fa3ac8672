/*
 * Wraps one non-blocking inotify descriptor. Open creates it; AddWatch registers folders and gives
 * watch numbers; Read drains every queued record into TWatchEvent values, translating kernel masks
 * into TWatchEventBits; Close or the destructor releases it.
 */
#include "platform/Inotify.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

int TInotify::Open() {
  Close();
  // Non-blocking, so the read loop in Read ends when the queue is empty instead of waiting.
  FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return FFd < 0 ? errno : 0;
}

void TInotify::Close() {
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

int TInotify::AddWatch(const std::string& path, bool contentChanges) {
  // Reported as a negated errno, like the failures below.
  if (FFd < 0) return -EBADF;
  // IN_ONLYDIR makes the watch fail for anything but a folder, and IN_DONT_FOLLOW keeps a link
  // from being watched through.
  uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                  IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
  if (contentChanges) mask |= IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB;
  const int wd = inotify_add_watch(FFd, path.c_str(), mask);
  // Negative errno on failure, e.g. -ENOSPC when the per-user watch limit is reached.
  return wd < 0 ? -errno : wd;
}

void TInotify::RemoveWatch(int wd) {
  if (FFd >= 0 && wd >= 0) inotify_rm_watch(FFd, wd);
}

bool TInotify::Read(std::vector<TWatchEvent>& events) {
  if (FFd < 0) return false;
  // Aligned for inotify_event records; a 64 KiB buffer holds many records per read.
  alignas(inotify_event) char buffer[64 * 1024];
  bool any = false;
  for (;;) {
    const ssize_t n = read(FFd, buffer, sizeof buffer);
    // A drained queue (EAGAIN) and a read error both end the loop; errno is not examined.
    if (n <= 0) break;
    for (ssize_t pos = 0; pos < n;) {
      inotify_event ev;
      // Each header is copied out before its fields are read.
      std::memcpy(&ev, buffer + pos, sizeof ev);
      TWatchEvent out;
      out.Wd = ev.wd;
      // The kernel pads the name with NUL bytes up to len; strnlen keeps only the name itself.
      if (ev.len > 0) out.Name.assign(buffer + pos + sizeof ev, strnlen(buffer + pos + sizeof ev, ev.len));
      if (ev.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) out.Bits |= weChanged;
      if (ev.mask & (IN_CREATE | IN_MOVED_TO)) out.Bits |= weCreated;
      if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) out.Bits |= weRemoved;
      if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) out.Bits |= weFolderGone;
      if (ev.mask & IN_IGNORED) out.Bits |= weWatchEnded;
      if (ev.mask & IN_Q_OVERFLOW) out.Bits |= weOverflow;
      if (ev.mask & IN_ISDIR) out.Bits |= weIsDirectory;
      events.push_back(std::move(out));
      any = true;
      // The next record starts after the header and its padded name.
      pos += static_cast<ssize_t>(sizeof ev + ev.len);
    }
  }
  return any;
}

long TInotify::MaxUserWatches() {
  // The "e" mode opens the file close-on-exec in glibc.
  FILE* f = std::fopen("/proc/sys/fs/inotify/max_user_watches", "re");
  if (!f) return -1;
  long value = -1;
  // A value that cannot be parsed is reported as -1, the same as an unreadable file.
  if (std::fscanf(f, "%ld", &value) != 1) value = -1;
  std::fclose(f);
  return value;
}

}  // namespace platform
