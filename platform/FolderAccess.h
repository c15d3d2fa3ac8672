// May this process read or change a folder (or read a file)? Asked before a command touches the
// configuration folder, so that a refusal is told once, plainly, instead of surfacing as
// a missing task or a half-done change. Uses the effective user and groups, as the opens
// that follow will. Any thread; no state.
#pragma once

#include <string>

namespace platform {

// 0 when `folder` can be listed (read and search permission), else the errno
// (ENOENT when it does not exist, EACCES when it may not be read, ENOTDIR, ...).
int FolderReadAccess(const std::string& folder);
// 0 when entries can be created, replaced and removed in `folder` (write and search
// permission, not on a read-only file system), else the errno.
int FolderWriteAccess(const std::string& folder);

// 0 when the file `path` may be read, else the errno (EACCES, ENOENT, ...).
int FileReadAccess(const std::string& path);

}  // namespace platform
