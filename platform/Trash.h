// The freedesktop.org Trash: where a run's deletions go when the task keeps them
// restorable. Files on the home file system go to $XDG_DATA_HOME/Trash
// (~/.local/share/Trash); files elsewhere to $topdir/.Trash/$uid when the
// administrator prepared a sticky, non-link $topdir/.Trash, else to $topdir/.Trash-$uid,
// where $topdir is the mount point of the file's file system. Each entry gets its
// .trashinfo file (original path, deletion date), so any desktop file manager can
// restore it. Any thread; returns a TFileOpError (Code 0 = success).
#pragma once

#include <string>

#include "platform/FileOpError.h"

namespace platform {

// Moves `path` (file, link or folder with its contents; relative paths are taken from
// the working folder) into the Trash of its file system. A path that is already gone is
// success. Nothing is ever deleted for good: when no Trash can take the file, the result
// is an error (frNoTrash or the system's) and the file stays. `trashedAs`, when given,
// receives the path of the entry inside the Trash's "files" folder.
TFileOpError MoveToTrash(const std::string& path, std::string* trashedAs = nullptr);

// $XDG_DATA_HOME/Trash, else $HOME/.local/share/Trash (not created here).
std::string HomeTrashFolder();

// "%"-escapes everything but unreserved characters and "/" (the form of Path= in a .trashinfo).
std::string TrashInfoEscape(const std::string& path);

}  // namespace platform
