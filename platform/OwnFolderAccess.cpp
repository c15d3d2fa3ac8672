/*
 * Adds the owner's write bit to a read-only folder owned by the effective, non-root user, and
 * later puts the former bits back, but only while the mode is still exactly those bits plus
 * S_IWUSR.
 */
#include "platform/OwnFolderAccess.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool OpenOwnFolderForWriting(const std::string& folder, unsigned* previousMode) {
  const uid_t me = ::geteuid();
  struct stat st;
  if (me == 0 || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me ||
      (st.st_mode & S_IWUSR) != 0)
    return false;
  // 07777 keeps the setgid and sticky bits, so restoring them is exact.
  const mode_t mode = st.st_mode & 07777;
  if (::chmod(folder.c_str(), mode | S_IWUSR) != 0) return false;
  *previousMode = mode;
  return true;
}

void RestoreOwnFolderMode(const std::string& folder, unsigned previousMode) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  if ((st.st_mode & 07777) != (mode_t(previousMode) | S_IWUSR)) return;
  ::chmod(folder.c_str(), previousMode);
}

}  // namespace platform
