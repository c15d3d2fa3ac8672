// The files the engine writes for itself outside the synchronised folders: the task log,
// the activity record, the snapshot, the debug trace, the schedule-log database, the rename
// history and the temporary files beside them. A log may lie in a folder other users can
// write to, and a run may be root's: such a file is never opened through a symbolic link
// at its last component (a link planted there would make the run write into any file),
// never appended to when it has a second name (a hard link to another file), and a
// replacement keeps the mode and owner of the file it replaces, so a log made private
// stays private. New files are 0600.
//
// A link higher up the path is the user's own choice and is followed.
// Every function returns 0 or an errno value; any thread may call them.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/FileHandle.h"

namespace platform {

// Opens the existing regular file `path` for appending. ELOOP when `path` is a symbolic
// link, EMLINK when the file has more than one name, EINVAL when it is not a regular file,
// ENOENT when there is none (never created here).
int OpenOwnFileForAppend(const std::string& path, TFileHandle& handle);

// The same checks, for reading and writing at any position (a temporary file that was
// made by name and is opened again).
int OpenOwnFileForReadWrite(const std::string& path, TFileHandle& handle);

// Creates `path` for reading and writing, mode 0600. EEXIST when anything (a file or a
// link) is there already.
int CreateOwnFile(const std::string& path, TFileHandle& handle);

// What a replacement of a file must keep. Taken from the regular file at the path without
// following a link; a link or nothing there counts as no file (the replacement is new).
struct TReplacedFile {
  bool Exists = false;
  mode_t Mode = 0;  // permission bits only (no set-id bits)
  uid_t Owner = 0;
  gid_t Group = 0;
};
TReplacedFile InspectReplacedFile(const std::string& path);
// Gives the open replacement `fd` the owner (where this process may) and mode of
// `replaced`, or `newMode` when it replaces no file.
int KeepModeAndOwner(int fd, const TReplacedFile& replaced, mode_t newMode = 0600);

// For a library that opens the file itself (SQLite): the folder part of `path` resolved
// (links the user put above it followed), the last component checked not to be a link,
// and the file created with mode 0600 when missing. `resolved` is the path to open, with no
// link left in it.
int PrepareOwnFile(const std::string& path, std::string& resolved);

// The reason, for a user, why an own file was not written: the refusals above in words,
// other errors as the system's text.
std::string OwnFileErrorText(int error);

}  // namespace platform
