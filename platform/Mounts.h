// The mount table and the volume labels, read through one interface so tests can
// feed their own table. The system's table comes from /proc/self/mountinfo,
// /dev/disk/by-label and the user's gvfs folder ($XDG_RUNTIME_DIR/gvfs, else
// /run/user/UID/gvfs).
//
// Tables are immutable once built and shared through shared_ptr, so any thread may
// read the current one while another installs a replacement. Reading never fails:
// an unreadable source gives an empty list, a line that does not parse is skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TMountEntry {
  std::string MountPoint;  // decoded ("\040" -> blank); no trailing "/" except for "/"
  std::string Root;        // the folder of the file system that is mounted ("/" = all of it)
  std::string FsType;      // "ext4", "cifs", "nfs4", "fuse.sshfs", ...
  std::string Source;      // "/dev/sdb1", "//server/share", "server:/export", ...
  uint32_t Major = 0, Minor = 0;  // st_dev of files on this mount
};

struct TVolumeLabelEntry {
  std::string Label;   // decoded ("\x20" -> blank)
  std::string Device;  // the device the label names, links resolved ("/dev/sdb1")
  uint32_t Major = 0, Minor = 0;  // that device's number
};

class TMountTable {
 public:
  virtual ~TMountTable() = default;
  // In the order the system lists them.
  virtual const std::vector<TMountEntry>& Mounts() const = 0;
  virtual const std::vector<TVolumeLabelEntry>& Labels() const = 0;
  // The folder where gvfs shows user-space mounts ("" when there is none) and the
  // names of the mounts inside it ("smb-share:server=nas,share=photos", ...).
  virtual const std::string& GvfsFolder() const = 0;
  virtual const std::vector<std::string>& GvfsMounts() const = 0;
};

// A table built from given data (tests, and the snapshot of the system's table).
class TFixedMountTable : public TMountTable {
 public:
  TFixedMountTable(std::vector<TMountEntry> mounts, std::vector<TVolumeLabelEntry> labels,
                   std::string gvfsFolder = {}, std::vector<std::string> gvfsMounts = {});
  const std::vector<TMountEntry>& Mounts() const override { return FMounts; }
  const std::vector<TVolumeLabelEntry>& Labels() const override { return FLabels; }
  const std::string& GvfsFolder() const override { return FGvfsFolder; }
  const std::vector<std::string>& GvfsMounts() const override { return FGvfsMounts; }

 private:
  std::vector<TMountEntry> FMounts;
  std::vector<TVolumeLabelEntry> FLabels;
  std::string FGvfsFolder;
  std::vector<std::string> FGvfsMounts;
};

// The table in effect: the one installed by SetMountTable, else a fresh read of
// the system's (mounts change at any time, so the system's table is not kept).
std::shared_ptr<const TMountTable> CurrentMountTable();
// Installs a table for every later CurrentMountTable call; null restores the system's.
void SetMountTable(std::shared_ptr<const TMountTable> table);
// Reads the system's table now.
std::shared_ptr<const TMountTable> ReadSystemMountTable();

// Parsing, exposed for tests. Lines that do not parse are skipped.
std::vector<TMountEntry> ParseMountInfo(std::string_view text);
// "\040" style octal escapes of the mount table.
std::string DecodeMountField(std::string_view field);
// "\x20" style escapes of /dev/disk/by-label names.
std::string DecodeLabelName(std::string_view name);

}  // namespace platform
