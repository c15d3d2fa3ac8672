// Files: the executable's folder, file information, file times as local
// date-times, file-system names and temporary files. Any thread may call these;
// failures are results as stated for each function.
#pragma once

#include <cstdint>
#include <string>

#include "libs/base/DateTime.h"

// The folder of the running executable (with its trailing "/") + fileName.
std::string AppFilePath(const std::string& fileName);

// A file time as the system keeps it: UTC seconds and nanoseconds since the Unix epoch.
struct TFileTime {
  int64_t Sec = 0;
  int32_t NSec = 0;
};

// The UTC file time as a local date-time. When it is outside the calendar (years 1
// to 9999), fallbackTime is converted instead; when that is outside too, 0. The
// zone's standard offset is then applied in whole hours (the offset in minutes
// divided by 60, rounded toward zero), never daylight saving, so stored times do
// not jump when the clocks change. The second form takes the offset (minutes east
// of UTC) for tests.
TDateTime FileTimeToLocalDateTime(TFileTime fileTime, TFileTime fallbackTime);
TDateTime FileTimeToLocalDateTime(TFileTime fileTime, TFileTime fallbackTime, int utcOffsetMinutes);

// Modification time (FileTimeToLocalDateTime, with the status-change time as the
// fallback) and size of a file or folder (folders have size 0), links followed. On
// failure modified is -1.0, size -1 and the result false.
bool GetFileInfo(const std::string& path, TDateTime& modified, int64_t& size);
// The size through GetFileInfo; -1 when the file cannot be examined.
int64_t GetFileSize64(const std::string& path);

// The file-system type of the volume that holds path ("ext4", "btrfs", "xfs",
// "tmpfs", "nfs", "cifs", "vfat", "fuse.sshfs", ...). A path that does not exist yet
// is answered for its nearest existing parent folder. "" when nothing can be asked.
std::string GetFileSystemName(const std::string& path);

// Creates a new empty file "qm" + six random characters in the user's temporary
// folder and returns its full path; the caller owns (and removes) it. "" on failure.
std::string NewTempFileName();
