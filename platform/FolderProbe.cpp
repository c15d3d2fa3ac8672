#include "platform/FolderProbe.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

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

}  // namespace platform
