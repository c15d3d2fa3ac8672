// What the system knows about one path: stat and statfs. Any thread may call these;
// failures are errno values (0 = success), never exceptions.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct TFileStat {
  bool IsDirectory = false;
  bool IsRegular = false;
  int64_t Size = 0;  // st_size as the system reports it
  int64_t MTimeSec = 0;  // last modification, UTC seconds since the Unix epoch
  int32_t MTimeNSec = 0;
  int64_t CTimeSec = 0;  // last status change
  int32_t CTimeNSec = 0;
  uint32_t Mode = 0;
  uint32_t DevMajor = 0, DevMinor = 0;  // the device the path lives on (st_dev)
};

// stat of `path`, following symbolic links.
int StatPath(const std::string& path, TFileStat& out);

// The file-system type of the volume holding `path` (statfs): the f_type magic and
// its usual name ("ext4" for the ext2/3/4 family, "btrfs", "xfs", "tmpfs", "nfs",
// "cifs", "vfat", "fuse", ...; "" for a magic not in the list).
int FileSystemTypeOf(const std::string& path, uint64_t& magic, std::string& name);
// The name for a statfs magic ("" when unknown).
std::string FileSystemNameFromMagic(uint64_t magic);

}  // namespace platform
