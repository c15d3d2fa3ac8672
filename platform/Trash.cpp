/*
 * Moves a path into a freedesktop.org Trash on the same file system, so the move is a rename.
 * MoveToTrash uses the home Trash when its nearest existing folder lies on the entry's device,
 * else a per-user Trash under the entry's mount point; PrepareTrash creates and checks the
 * folders. A free name is then reserved by creating the .trashinfo file exclusively, and the entry
 * is renamed into files/ under that name; when the rename fails, the info file is removed again.
 */
#include "platform/Trash.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "platform/FileCalls.h"

namespace platform {
namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // A relative or empty HOME is ignored in favour of the password database.
  if (home && *home == '/') return home;
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) return res->pw_dir;
  return "";
}

// st_dev of `path`, or of its nearest existing ancestor.
bool DeviceOfNearest(std::string path, dev_t* dev) {
  while (!path.empty()) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
      *dev = st.st_dev;
      return true;
    }
    size_t p = path.find_last_of('/');
    if (p == std::string::npos) return false;
    // Climbs one level at a time: "/a/b" becomes "/a", "/a" becomes "/", and "/" becomes "", which
    // ends the loop. A relative name without "/", such as "a", ends with false.
    path = p == 0 ? (path == "/" ? "" : "/") : path.substr(0, p);
  }
  return false;
}

// Creates `dir` (mode 0700) with missing parents.
bool MakeFolders(const std::string& dir) {
  struct stat st;
  // An existing entry that is not a folder makes this fail rather than be replaced.
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t p = dir.find_last_of('/');
  if (p != std::string::npos && p > 0 && !MakeFolders(dir.substr(0, p))) return false;
  // EEXIST is accepted because another process may create the folder between the stat and the
  // mkdir.
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// A trash folder we may use: a real folder (not a link) owned by us.
bool UsableTrash(const std::string& dir) {
  struct stat st;
  // lstat refuses a symbolic link even when it points to a folder.
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool PrepareTrash(const std::string& trash) {
  if (!MakeFolders(trash) || !UsableTrash(trash)) return false;
  // files and info get the same checks; an existing one is accepted only as a real folder owned by
  // this user.
  for (const char* sub : {"/files", "/info"}) {
    std::string d = trash + sub;
    if (::mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (!UsableTrash(d)) return false;
  }
  return true;
}

// The mount point of the file system holding `dir` (an absolute, resolved folder).
std::string MountPointOf(const std::string& dir, dev_t dev) {
  // Walks up while the parent is on the same device. E.g. "/mnt/usb/photos" on a USB device:
  // "/mnt/usb" matches, "/mnt" does not, so "/mnt/usb" is returned.
  std::string cur = dir;
  while (cur != "/") {
    size_t p = cur.find_last_of('/');
    std::string parent = p == 0 ? "/" : cur.substr(0, p);
    struct stat st;
    if (::stat(parent.c_str(), &st) != 0 || st.st_dev != dev) break;
    cur = parent;
  }
  return cur;
}

std::string DeletionDateNow() {
  time_t now = ::time(nullptr);
  struct tm tm;
  ::localtime_r(&now, &tm);
  char buf[32];
  // Local time without a zone, the form DeletionDate takes in a .trashinfo file.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

bool WriteAll(int fd, const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    // A partial write continues from the new offset; EINTR retries the same write.
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += size_t(n);
  }
  return true;
}

}  // namespace

std::string HomeTrashFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return std::string(data) + "/Trash";
  std::string home = HomeFolder();
  return home.empty() ? "" : home + "/.local/share/Trash";
}

std::string TrashInfoEscape(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // Each byte is handled alone: a space becomes "%20", and "é" in UTF-8 (bytes C3 A9) becomes
    // "%C3%A9".
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.' || c == '~' || c == '/';
    if (keep) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TFileOpError MoveToTrash(const std::string& path, std::string* trashedAs) {
  struct stat st;
  // lstat, so a dangling link still counts as present and is trashed.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return NoError();
    return SystemError(errno, "stat", path);
  }
  // Resolve the parent (not the entry itself: a link is trashed as the link).
  std::string name, parent;
  size_t p = path.find_last_of('/');
  name = p == std::string::npos ? path : path.substr(p + 1);
  parent = p == std::string::npos ? "." : (p == 0 ? "/" : path.substr(0, p));
  if (name.empty() || name == "." || name == "..") return SystemError(EINVAL, "move to Trash", path);
  char resolved[PATH_MAX];
  // realpath gives an absolute folder free of links, as MountPointOf needs and as Path= records.
  if (!::realpath(parent.c_str(), resolved)) return SystemError(errno, "move to Trash", path);
  std::string dir = resolved;
  std::string full = (dir == "/" ? "" : dir) + "/" + name;

  std::string trash, infoPath;
  std::string home = HomeTrashFolder();
  dev_t homeDev;
  // The home Trash's device is taken from its nearest existing ancestor because the Trash may not
  // exist yet; its Path= is absolute.
  if (!home.empty() && DeviceOfNearest(home, &homeDev) && homeDev == st.st_dev) {
    if (!PrepareTrash(home)) return EngineError(frNoTrash, EACCES, "move to Trash", path);
    trash = home;
    infoPath = full;
  } else {
    std::string top = MountPointOf(dir, st.st_dev);
    std::string topPrefix = top == "/" ? "" : top;
    std::string uid = std::to_string(::getuid());
    struct stat admin;
    std::string adminTrash = topPrefix + "/.Trash";
    // The administrator's .Trash must be a real folder (lstat) with the sticky bit; otherwise, or
    // when the user's subfolder cannot be prepared, $topdir/.Trash-uid is tried.
    if (::lstat(adminTrash.c_str(), &admin) == 0 && S_ISDIR(admin.st_mode) && (admin.st_mode & S_ISVTX) &&
        PrepareTrash(adminTrash + "/" + uid)) {
      trash = adminTrash + "/" + uid;
    } else if (PrepareTrash(topPrefix + "/.Trash-" + uid)) {
      trash = topPrefix + "/.Trash-" + uid;
    } else {
      return EngineError(frNoTrash, EACCES, "move to Trash", path);
    }
    // E.g. top "/mnt/usb" and full "/mnt/usb/a/b.txt" give "a/b.txt"; for top "/" the empty prefix
    // drops just the leading slash.
    infoPath = full.substr(topPrefix.size() + 1);  // relative to the top folder
  }

  std::string info = "[Trash Info]\nPath=" + TrashInfoEscape(infoPath) + "\nDeletionDate=" + DeletionDateNow() + "\n";
  // Names are tried as name, name.2, name.3 and so on; an existing files/ entry skips a name, and
  // O_EXCL on the info file reserves it against other processes.
  for (int i = 1; i < 100000; ++i) {
    std::string entry = i == 1 ? name : name + "." + std::to_string(i);
    std::string target = trash + "/files/" + entry;
    struct stat existing;
    if (::lstat(target.c_str(), &existing) == 0) continue;
    std::string infoFile = trash + "/info/" + entry + ".trashinfo";
    int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      // Further suffixes would only lengthen the name, so ENAMETOOLONG ends the search.
      if (errno == ENAMETOOLONG) return SystemError(errno, "move to Trash", path);
      return EngineError(frNoTrash, errno, "move to Trash", path);
    }
    bool written = WriteAll(fd, info);
    if (::close(fd) != 0) written = false;
    if (!written) {
      int err = errno;
      ::unlink(infoFile.c_str());
      return SystemError(err, "move to Trash", path);
    }
    int rc = FileCalls().RenameAt(AT_FDCWD, full.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    // RENAME_NOREPLACE fails with EINVAL where the file system does not support it, so the rename
    // is retried without the flag.
    if (rc != 0 && errno == EINVAL) rc = FileCalls().RenameAt(AT_FDCWD, full.c_str(), AT_FDCWD, target.c_str(), 0);  // checked free above
    if (rc != 0) {
      int err = errno;
      ::unlink(infoFile.c_str());
      // EEXIST means the target appeared after the check; with the info file removed, the next
      // suffix is tried.
      if (err == EEXIST) continue;
      if (err == ENOENT) return NoError();  // removed meanwhile
      return SystemError(err, "move to Trash", path);
    }
    if (trashedAs) *trashedAs = target;
    return NoError();
  }
  // Every suffix up to 99999 was taken.
  return EngineError(frNoTrash, EEXIST, "move to Trash", path);
}

}  // namespace platform
