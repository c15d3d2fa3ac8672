// Cheap questions about a local folder's contents, asked without listing it.
// Any thread may call these; they keep no state.
#pragma once

#include <string>

namespace platform {

// True when `path` is a local folder (an absolute path) that can be opened and
// holds no entries besides "." and "..". False for a folder with entries, for
// one that cannot be read, for anything that is not a folder and for paths that
// are not absolute (remote URLs), so a doubtful answer never hides content.
bool IsFolderEmpty(const std::string& path);

// The absolute path with every symbolic link, "." and ".." resolved, so that two texts
// naming one folder compare equal. The part that does not exist yet is appended as
// written to the resolved part that does. A path that is not absolute is returned as
// it is.
std::string ResolvedPath(const std::string& path);

// The file system that holds `path` (links followed): the folder it is mounted on and
// its type ("ext4", "tmpfs", ...), from the mount table. False (both empty) when the
// path cannot be examined or no mount holds it.
bool MountHolding(const std::string& path, std::string& mountPoint, std::string& fsType);

}  // namespace platform
