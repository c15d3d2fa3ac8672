/*
 * Wraps platform calls for file facts: the executable's folder, the stat-based modification time
 * and size, the file-system type of a path's volume, and a unique temporary file. GetFileInfo
 * converts times through FileTimeToLocalDateTime, using the status-change time as the fallback,
 * and GetFileSize64 goes through GetFileInfo.
 */
#include "libs/utils/FileUtils.h"

#include "libs/utils/PathUtils.h"
#include "platform/FileInfo.h"
#include "platform/Mounts.h"
#include "platform/Process.h"
#include "platform/SystemInfo.h"

std::string AppFilePath(const std::string& fileName) {
  return platform::ExecutableFolder() + fileName;
}

namespace {
// 0001-01-01 00:00:00 and 9999-12-31 23:59:59 UTC in Unix seconds.
constexpr int64_t kFirstCalendarSecond = -62135596800LL;
constexpr int64_t kLastCalendarSecond = 253402300799LL;

bool InCalendar(TFileTime t) {
  return t.Sec >= kFirstCalendarSecond && t.Sec <= kLastCalendarSecond;
}
}  // namespace

TDateTime FileTimeToLocalDateTime(TFileTime fileTime, TFileTime fallbackTime,
                                  int utcOffsetMinutes) {
  // Integer division truncates toward zero, so an offset of -330 minutes gives -5 hours (-18000
  // seconds) and a half-hour zone loses its half hour.
  const int64_t shiftSeconds = static_cast<int64_t>(utcOffsetMinutes / 60) * 3600;
  if (InCalendar(fileTime)) return UnixToDateTime(fileTime.Sec, fileTime.NSec, shiftSeconds);
  if (InCalendar(fallbackTime))
    return UnixToDateTime(fallbackTime.Sec, fallbackTime.NSec, shiftSeconds);
  return 0;
}

TDateTime FileTimeToLocalDateTime(TFileTime fileTime, TFileTime fallbackTime) {
  return FileTimeToLocalDateTime(fileTime, fallbackTime, platform::StandardUtcOffsetMinutes());
}

bool GetFileInfo(const std::string& path, TDateTime& modified, int64_t& size) {
  platform::TFileStat st;
  if (path.empty() || platform::StatPath(path, st) != 0) {
    modified = -1.0;
    size = -1;
    return false;
  }
  modified = FileTimeToLocalDateTime({st.MTimeSec, st.MTimeNSec}, {st.CTimeSec, st.CTimeNSec});
  size = st.IsDirectory ? 0 : st.Size;
  return true;
}

int64_t GetFileSize64(const std::string& path) {
  TDateTime modified = 0;
  int64_t size = -1;
  return GetFileInfo(path, modified, size) ? size : -1;
}

std::string GetFileSystemName(const std::string& path) {
  if (path.empty()) return {};
  std::string probe = path;
  platform::TFileStat st;
  // Walks up the parent chain until some path exists; an empty parent, or one equal to its child,
  // ends the search with "". Afterwards st holds that existing path's device numbers, which are
  // matched against the mount table below.
  while (platform::StatPath(probe, st) != 0) {
    const std::string parent = ExtractParentPath(probe);
    if (parent.empty() || parent == probe) return {};
    probe = parent;
  }
  uint64_t magic = 0;
  std::string name;
  if (platform::FileSystemTypeOf(probe, magic, name) != 0) return {};
  // One magic covers ext2/3/4 and every FUSE file system: the mount table tells them apart.
  if (name.empty() || name == "ext4" || name == "fuse") {
    const auto table = platform::ReadSystemMountTable();
    for (const platform::TMountEntry& m : table->Mounts())
      if (m.Major == st.DevMajor && m.Minor == st.DevMinor) return m.FsType;
  }
  return name;
}

std::string NewTempFileName() {
  int error = 0;
  return platform::CreateUniqueFile(platform::TempFolder(), "qm", error);
}
