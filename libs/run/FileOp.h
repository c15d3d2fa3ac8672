// FileOp: the file operations of a run, for local and network paths alike. A path that
// starts with ftp://, ftps:// or sftp:// is remote and belongs to the copy thread's
// remote client; every other path is handled here through platform/LocalFileOps.
//
// Every operation is stateless and may run on several copy threads at once for
// different paths. Failures are results (false, or an error text; empty = success);
// nothing throws. Error texts are built in one place (FileOpErrorText): operation, path,
// the system's text and its code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "libs/base/DateTime.h"
#include "platform/FileOpError.h"

#include "libs/utils/RemoteClient.h"

// Transfer progress: bytes done of the total.
using TCopyProgressFn = std::function<void(int64_t currentPos, int64_t totalSize)>;

// A file time (local standard time, as listings give it) as UTC seconds since 1970.
int64_t FileTimeToUtcSeconds(TDateTime fileAge, int utcOffsetSeconds);

// "<operation> "<path>": <system text> (ErrCode=<code>)".
std::string FileOpErrorText(const platform::TFileOpError& error);

// Deletes a file (a link: the link). True when it is gone afterwards.
bool FileOpDeleteFile(const std::string& path, TRemoteClient* client);
bool FileOpFileExists(const std::string& path, TRemoteClient* client);
bool FileOpDirExists(const std::string& path, TRemoteClient* client);
// Moves a file, replacing an existing destination file.
bool FileOpMove(const std::string& oldPath, const std::string& newPath, TRemoteClient* client);
// The parent folder without a trailing "/" ("" for a bare name).
std::string FileOpExtractDir(const std::string& path);
// Creates the folder and every missing parent; true when the folder exists afterwards.
// With `root` (the synchronised folder `dir` lies in) no symbolic link below the root is
// followed: a link in the path fails, so a run cannot create folders outside its root.
// `error` gets the reason of a failure when given.
bool FileOpForceDirs(const std::string& dir, TRemoteClient* client, const std::string& root = {},
                     std::string* error = nullptr);
// Gives the folder `dir` (created by the run below `root`) the attributes of `origin`,
// the folder it was created from: see platform::KeepFolderAttributes. Remote folders
// keep what the server gives them. Returns the error text.
std::string FileOpKeepFolderAttributes(const std::string& origin, const std::string& dir, const std::string& root,
                                       bool final, bool security);
// platform::attr* bits; platform::attrInvalid (all bits) when the path is missing; 0 for remote paths.
uint32_t FileOpGetAttr(const std::string& path);
void FileOpSetAttr(const std::string& path, uint32_t attr, TRemoteClient* client);
// Compares the CRC-32 of two files; the checksums as 8 hex digits go to crc1/crc2 when
// given ("" for a file that could not be read, which never compares equal).
bool FileOpSameCRC(const std::string& path1, const std::string& path2, TRemoteClient* client,
                   std::string* crc1 = nullptr, std::string* crc2 = nullptr);
// Copies src to dst completely and durably: a temporary copy beside dst, flushed, then
// renamed over dst, the folder flushed; dst gets src's modification time and permission
// bits. A remote destination is uploaded under its temporary name, given `fileAge` and
// renamed into place; a remote source is downloaded the same way. Returns the error text.
std::string FileOpCopy(const std::string& src, const std::string& dst, uint32_t attr, TDateTime fileAge,
                       const TCopyProgressFn& progress, TRemoteClient* client);
// Removes a file, link or folder with its contents, into the freedesktop Trash when
// `useRecycleBin`. Something already gone is success. Returns the error text. With `root`
// (the synchronised folder `path` lies in) a symbolic link in the path below the root
// fails the removal instead of being followed out of the root.
std::string FileOpRemove(const std::string& path, bool useRecycleBin, TRemoteClient* client,
                         const std::string& root = {});
