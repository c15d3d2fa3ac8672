#include "platform/FolderProbe.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/Mounts.h"

namespace platform {

bool IsFolderEmpty(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  bool empty = true;
  for (;;) {
    errno = 0;
    dirent* e = readdir(dir);
    if (!e) {
      if (errno != 0) empty = false;  // a read error is no proof of emptiness
      break;
    }
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  closedir(dir);
  return empty;
}

namespace {

// True when `path` is `root` or lies below it, whole components compared.
bool AtOrBelow(const std::string& root, const std::string& path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace

std::string ResolvedPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  // The longest leading part that exists is resolved; the rest follows as written.
  std::string head = path, tail;
  while (head.size() > 1 && head.back() == '/') head.pop_back();
  for (;;) {
    char buf[PATH_MAX];
    if (::realpath(head.c_str(), buf)) {
      // The missing part, with "." and ".." taken as they will be once it exists.
      std::string resolved(buf);
      for (size_t at = 0; at < tail.size();) {
        size_t end = tail.find('/', at);
        if (end == std::string::npos) end = tail.size();
        const std::string name = tail.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
          const size_t slash = resolved.rfind('/');
          resolved.erase(slash == 0 ? 1 : slash);
          continue;
        }
        if (resolved != "/") resolved += '/';
        resolved += name;
      }
      return resolved;
    }
    const size_t slash = head.rfind('/');
    if (slash == std::string::npos || head == "/") return path;
    const std::string name = head.substr(slash + 1);
    tail = tail.empty() ? name : name + "/" + tail;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
}

bool MountHolding(const std::string& path, std::string& mountPoint, std::string& fsType) {
  mountPoint.clear();
  fsType.clear();
  struct stat st;
  if (path.empty() || path[0] != '/' || ::stat(path.c_str(), &st) != 0) return false;
  const std::string resolved = ResolvedPath(path);
  const auto table = CurrentMountTable();
  // The innermost mount whose folder holds the path and whose device is the path's; the
  // last one listed wins among equals (a later mount hides an earlier one there).
  const TMountEntry* best = nullptr;
  for (const TMountEntry& m : table->Mounts()) {
    if (m.Major != major(st.st_dev) || m.Minor != minor(st.st_dev) || !AtOrBelow(m.MountPoint, resolved)) continue;
    if (!best || m.MountPoint.size() >= best->MountPoint.size()) best = &m;
  }
  if (!best) return false;
  mountPoint = best->MountPoint;
  fsType = best->FsType;
  return true;
}

}  // namespace platform
