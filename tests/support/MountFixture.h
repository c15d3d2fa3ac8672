// A small mount table for tests of volume labels, shares and network folders: installed for
// the lifetime of the fixture, the system's table afterwards.
#pragma once

#include <memory>

#include "platform/Mounts.h"

// Uses the /proc/self/mountinfo line format. One line does not parse, one has nothing after the
// filesystem separator, and device 8:17 appears twice: as a mount and as a bind mount of /sub.
inline const char* kFixtureMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 8:17 / /media/ann/Backup\\040Disk rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw\n"
    "31 22 8:33 / /mnt/data rw - xfs /dev/sdc1 rw\n"
    "32 22 8:17 /sub /srv/bind rw - vfat /dev/sdb1 rw\n"
    "33 22 0:45 / /mnt/nas rw - cifs //NAS/Photos rw\n"
    "34 22 0:46 / /mnt/exports rw - nfs4 fileserver:/export/home rw\n"
    "35 22 0:47 / /tmp rw - tmpfs tmpfs rw\n"
    "this line does not parse\n"
    "36 22 0:48 / /home/ann/remote rw - fuse.sshfs ann@box:/srv rw\n"
    "37 22 0:49 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
    "38 22 0:50 / /mnt/broken rw - \n"
    "24 22 8:49 / /media/ann/Second rw - ext4 /dev/sdd1 rw\n";

class TMountFixture {
 public:
  TMountFixture() {
    // The numbers repeat the major:minor pairs of the table above. "Offline" matches none of the
    // table's devices.
    std::vector<platform::TVolumeLabelEntry> labels = {
        {"Backup Disk", "/dev/sdb1", 8, 17},
        {"rootfs", "/dev/sda1", 8, 1},
        {"Offline", "/dev/sde1", 8, 65},  // not mounted
        {"SECOND", "/dev/sdd1", 8, 49},
    };
    // Passes the parsed table, the labels, the gvfs mount point that also appears in the table,
    // and two entry names below it.
    platform::SetMountTable(std::make_shared<platform::TFixedMountTable>(
        platform::ParseMountInfo(kFixtureMountInfo), labels, "/run/user/1000/gvfs",
        std::vector<std::string>{"smb-share:server=fs2,share=docs,user=ann", "sftp:host=box"}));
  }
  // Installs nullptr rather than whatever table was active before, so fixtures do not nest.
  ~TMountFixture() { platform::SetMountTable(nullptr); }
};
