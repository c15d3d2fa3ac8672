/*
 * Turns stat and statfs results into plain values: StatPath copies the fields callers use into a
 * TFileStat, and FileSystemTypeOf reads the file-system magic and looks up its name through
 * FileSystemNameFromMagic. Both return 0 or the errno of the failed call and keep no state.
 */
#include "platform/FileInfo.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace platform {

int StatPath(const std::string& path, TFileStat& out) {
  // Reset first, so a failed stat leaves an all-default record rather than the caller's old
  // values.
  out = TFileStat{};
  struct stat st{};
  // The errno value itself is returned, not -1, so callers can hand it straight to SystemError.
  if (::stat(path.c_str(), &st) != 0) return errno;
  out.IsDirectory = S_ISDIR(st.st_mode);
  out.IsRegular = S_ISREG(st.st_mode);
  out.Size = st.st_size;
  out.MTimeSec = st.st_mtim.tv_sec;
  // tv_nsec always lies below one billion, so it fits in 32 bits.
  out.MTimeNSec = static_cast<int32_t>(st.st_mtim.tv_nsec);
  out.CTimeSec = st.st_ctim.tv_sec;
  out.CTimeNSec = static_cast<int32_t>(st.st_ctim.tv_nsec);
  out.Mode = st.st_mode;
  // st_dev is split into major and minor numbers, the form in which mount table entries are
  // compared (see MountHolding).
  out.DevMajor = ::major(st.st_dev);
  out.DevMinor = ::minor(st.st_dev);
  return 0;
}

// A linear search over a fixed table; the first matching entry wins, and a magic not listed gives
// an empty string.
std::string FileSystemNameFromMagic(uint64_t magic) {
  struct Entry { uint64_t Magic; const char* Name; };
  static const Entry kNames[] = {
      {0xEF53, "ext4"},          {0x9123683E, "btrfs"},   {0x58465342, "xfs"},
      {0x01021994, "tmpfs"},     {0x858458F6, "ramfs"},   {0x6969, "nfs"},
      {0xFF534D42, "cifs"},      {0xFE534D42, "smb3"},    {0x517B, "smbfs"},
      {0x4D44, "vfat"},          {0x2011BAB0, "exfat"},   {0x5346544E, "ntfs"},
      {0x7366746E, "ntfs3"},     {0x65735546, "fuse"},    {0xF2F52010, "f2fs"},
      {0x2FC12FC1, "zfs"},       {0x794C7630, "overlay"}, {0x73717368, "squashfs"},
      {0x9660, "iso9660"},       {0x15013346, "udf"},     {0x3153464A, "jfs"},
      {0x52654973, "reiserfs"},  {0xCA451A4E, "bcachefs"}, {0x9FA0, "proc"},
      {0x62656572, "sysfs"},     {0x1CD1, "devpts"},      {0x6E667364, "nfsd"},
      {0x47504653, "gpfs"},      {0x0BD00BD0, "lustre"},  {0x00C36400, "ceph"},
      {0x01161970, "gfs2"},      {0x137D, "ext"},         {0x4244, "hfs"},
      {0x482B, "hfsplus"},       {0x24051905, "ubifs"},   {0x27E0EB, "cgroup"},
      {0x63677270, "cgroup2"},   {0x6165676C, "pstore"},  {0x74726163, "tracefs"},
  };
  for (const Entry& e : kNames)
    if (e.Magic == magic) return e.Name;
  return {};
}

int FileSystemTypeOf(const std::string& path, uint64_t& magic, std::string& name) {
  struct statfs sf{};
  // Cleared before the call, so a failure leaves magic 0 and an empty name.
  magic = 0;
  name.clear();
  if (::statfs(path.c_str(), &sf) != 0) return errno;
  // f_type is narrowed to 32 bits before widening. A signed f_type holding a value with the high
  // bit set, such as 0xFF534D42, would otherwise sign-extend and never match the 32-bit table
  // entries.
  magic = static_cast<uint64_t>(static_cast<uint32_t>(sf.f_type));
  name = FileSystemNameFromMagic(magic);
  return 0;
}

}  // namespace platform
