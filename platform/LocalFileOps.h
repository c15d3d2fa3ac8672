// File operations on local and mounted network paths, the building blocks of a safe
// transfer: a file is written under a temporary name next to its destination and then
// renamed over it in one atomic step, so a file under its real name is always a
// complete version. Symbolic links are never written through: a copy replaces a link,
// a removal removes the link itself.
//
// The calls that create, write, flush, rename and remove go through FileCalls() (see
// FileCalls.h), so tests can make any of them fail.
//
// Stateless apart from a small per-device cache of what the file system offers; every
// function may be called from any thread at the same time for different paths.
// Failures come back as a TFileOpError (Code 0 = success); nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/FileOpError.h"
#include "platform/FolderBeneath.h"
#include "platform/Folders.h"  // FileExists, FolderExists, ForceFolders

namespace platform {

// Suffix of the engine's temporary copies; listings never show such names as items.
inline constexpr std::string_view kTempCopySuffix = ".~$quillmere";

// True when the last path component ends in kTempCopySuffix.
bool IsTempCopyName(std::string_view nameOrPath);
// destination + kTempCopySuffix, or, when that name would be longer than `nameMax`
// bytes, a shorter name of the same family: the start of the name, "~", eight hex digits
// of a hash of the whole name, kTempCopySuffix. Always the same for one destination.
std::string TempCopyName(const std::string& destination, size_t nameMax = 255);

// Callbacks of a copy, called on the copying thread, and what it keeps besides the data.
struct TCopyCallbacks {
  std::function<void(int64_t done, int64_t total)> Progress;  // after each chunk, and once at the end
  std::function<bool()> Continue;  // false ends the copy (frCancelled)
  bool CopySecurity = false;       // also CopySecurity below (the task's CopyPermission)
};

// What the task setting CopyPermission adds on Linux to what every copy keeps (data,
// holes, permission bits, modification time): the owner and group, the POSIX ACLs
// (access, and default for folders) and the extended attributes of the "user."
// namespace. Owner and group are set as far as the account may: root always, another
// account only to a group it belongs to; a refused change is no failure, the copy then
// belongs to the account that made it (as without the setting). "security." and
// "trusted." attributes are left to the destination's own policy (a label copied from
// elsewhere would be wrong there). A destination file system without extended
// attributes or ACLs keeps the permission bits alone.
TFileOpError CopySecurity(int fromFd, int toFd, const std::string& destination, bool isFolder);

// Folders created by a run follow the folder they were created from: `final` false
// (just created) gives the source's permission bits (masked as files are: rwx only)
// plus the owner's rwx, so the run can fill it without it being more open than the
// source meanwhile; `final` true (its content is in place) gives exactly the source's
// bits, its modification time and, with `security`, CopySecurity. `destination` is
// opened below `root` without following links.
TFileOpError KeepFolderAttributes(const std::string& source, const std::string& root, const std::string& destination,
                                  bool final, bool security);

// What a finished copy holds (taken from the source when the copy started).
struct TCopiedFile {
  std::string Path;      // the file written (the temporary name for CopyToTempCopy)
  int64_t Size = 0;
  int64_t MTimeNs = 0;   // the copy's modification time as its file system keeps it (ns since 1970 UTC)
  uint64_t Device = 0;   // file system of the written file
};

// Copies the content of `source` (links followed; regular files only) into the new file
// `destination`, created with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600; data by reflink,
// else copy_file_range, else read/write. The copy then gets the source's permission
// bits (rwx only) and modification time. When the source changes or disappears while
// it is read, the copy fails with frSourceChanged. On any failure the new file is removed.
TFileOpError CopyFileData(const std::string& source, const std::string& destination,
                          const TCopyCallbacks& callbacks = {}, TCopiedFile* copied = nullptr);
// CopyFileData into TempCopyName(destination) (shortened when the file system's name
// limit asks for it), replacing a stale temporary copy a crashed run left behind.
// The destination itself is not touched. With `folder` (the destination's parent, opened
// by OpenFolderBeneath) the copy is created relative to that open folder, so no link in
// the path can redirect it; a `folder` that is not the destination's parent fails with
// frOutsideRoot.
TFileOpError CopyToTempCopy(const std::string& source, const std::string& destination,
                            const TCopyCallbacks& callbacks, TCopiedFile* copied,
                            const TFolderHandle* folder = nullptr);

// A temporary copy for `destination` whose data `produce` writes through the open file
// descriptor it is given (a download): created like CopyToTempCopy's (O_EXCL,
// O_NOFOLLOW, 0600, a stale one replaced, inside `folder` when given), then given `mode`
// and the modification time `mtimeNs`. On any failure the new file is removed.
TFileOpError WriteTempCopy(const std::string& destination, const std::function<TFileOpError(int fd)>& produce,
                           uint32_t mode, int64_t mtimeNs, TCopiedFile* copied, const TFolderHandle* folder = nullptr);
// What the destination looked like when it was listed.
struct TDestExpectation {
  bool Known = false;   // false: no re-check (only "a folder is in the way")
  bool Exists = false;
  int64_t Size = 0;
  int64_t MTimeNs = 0;
  int64_t ToleranceNs = 0;  // allowed difference of the modification time
};
// Fails with frDestinationChanged when `destination` no longer matches `expect`, with
// frIsFolder when a folder stands there. A destination that has gone passes.
TFileOpError CheckDestination(const std::string& destination, const TDestExpectation& expect);
// Re-checks the destination and renames `temp` over it atomically. A destination that
// did not exist when listed is never replaced (RENAME_NOREPLACE where supported).
// `temp` stays where it is when this fails.
TFileOpError ReplaceWithTempCopy(const std::string& temp, const std::string& destination,
                                 const TDestExpectation& expect);

// Makes `copyPath` a complete copy of the file `path` (links followed), replacing an
// older `copyPath` atomically and leaving `path` untouched: a hard link where the file
// system allows it, else a flushed copy.
TFileOpError PreserveCopy(const std::string& path, const std::string& copyPath);

// Durability. The device of a path, and whether flushing the whole file system
// (syncfs) is the right way to make its files durable (block-device file systems), or
// each file must be flushed on its own (network and FUSE file systems).
TFileOpError FileSystemOf(const std::string& path, uint64_t* device, bool* useSyncFs);
TFileOpError SyncFileSystem(const std::string& path);  // syncfs of the file system holding path
TFileOpError SyncFileData(const std::string& path);    // fdatasync of one file
TFileOpError SyncFolder(const std::string& folder);    // fsync of a folder's entries

// rename(); replaces an existing destination file.
TFileOpError MovePath(const std::string& oldPath, const std::string& newPath);
// rename() that never replaces anything at `newPath` (EEXIST then); moves folders too.
TFileOpError MovePathNoReplace(const std::string& oldPath, const std::string& newPath);
// Removes a file, a link (never its target) or a folder with everything in it.
// Something already gone is success.
TFileOpError RemovePath(const std::string& path);
// RemovePath for a path inside the synchronised folder `root`: no link in the path below
// the root is followed (frLinkInPath); a path outside it fails with frOutsideRoot. A
// parent folder that is gone counts as gone.
TFileOpError RemovePathBeneath(const std::string& root, const std::string& path);

// Attribute bits with their traditional numbers: read-only = the owner has no write
// permission; hidden = the name starts with "."; system = not a regular file, folder or
// link; directory.
inline constexpr uint32_t attrReadOnly = 1;
inline constexpr uint32_t attrHidden = 2;
inline constexpr uint32_t attrSystem = 4;
inline constexpr uint32_t attrDirectory = 16;
inline constexpr uint32_t attrInvalid = 0xFFFFFFFFu;  // the file is missing
uint32_t GetFileAttributes(const std::string& path);
// Applies the read-only bit (clears every write permission / gives the owner write
// permission). Hidden follows the name and cannot be changed here; links are left alone.
TFileOpError SetFileAttributes(const std::string& path, uint32_t attributes);

}  // namespace platform
