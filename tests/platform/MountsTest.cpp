/*
 * Checks parsing of mountinfo-format text, decoding of escaped fields and labels, and the switch
 * between the system mount table and a fixture's table while the fixture lives.
 */
#include "platform/Mounts.h"

#include <gtest/gtest.h>

#include "tests/support/MountFixture.h"

TEST(Mounts, ParseMountInfoSkipsWhatDoesNotParse) {
  const std::vector<platform::TMountEntry> mounts = platform::ParseMountInfo(kFixtureMountInfo);
  ASSERT_EQ(mounts.size(), 10u);
  EXPECT_EQ(mounts[0].MountPoint, "/");
  EXPECT_EQ(mounts[1].MountPoint, "/media/ann/Backup Disk");  // after optional fields
  EXPECT_EQ(mounts[1].FsType, "vfat");
  EXPECT_EQ(mounts[1].Source, "/dev/sdb1");
  EXPECT_EQ(mounts[1].Major, 8u);
  EXPECT_EQ(mounts[1].Minor, 17u);
  EXPECT_EQ(mounts[3].Root, "/sub");
  EXPECT_EQ(mounts[4].Source, "//NAS/Photos");

  // Each bad line lacks one required part: enough fields, a numeric device, an absolute mount
  // point, or the "-" separator; empty or blank text gives no entries.
  const char* bad[] = {"", "1 2 3", "1 2 x:y / /m rw - ext4 /dev/a rw", "1 2 8:1 / rel rw - ext4 /dev/a rw",
                       "1 2 8:1 / /m rw ext4 /dev/a rw", "\n\n   \n"};
  for (const char* line : bad) EXPECT_TRUE(platform::ParseMountInfo(line).empty()) << line;
}

TEST(Mounts, Decoding) {
  // Octal escapes 040, 011, 134 and 012 decode to space, tab, backslash and newline; an escape cut
  // short at the end is kept as written.
  EXPECT_EQ(platform::DecodeMountField("a\\040b\\011c\\134d\\012e"), "a b\tc\\d\ne");
  EXPECT_EQ(platform::DecodeMountField("end\\04"), "end\\04");
  // Label names use \x with two hex digits; invalid or short escapes stay literal.
  EXPECT_EQ(platform::DecodeLabelName("Backup\\x20Disk"), "Backup Disk");
  EXPECT_EQ(platform::DecodeLabelName("odd\\xZZ\\x2"), "odd\\xZZ\\x2");
}

TEST(Mounts, SystemTableAndOverride) {
  const auto system = platform::ReadSystemMountTable();
  bool hasRoot = false;
  for (const auto& m : system->Mounts()) hasRoot |= m.MountPoint == "/";
  EXPECT_TRUE(hasRoot);
  {
    TMountFixture fixture;
    // While the fixture lives, CurrentMountTable returns its 10 entries; afterwards it reads the
    // system table again.
    EXPECT_EQ(platform::CurrentMountTable()->Mounts().size(), 10u);
  }
  // Read again: tests running beside this one mount and unmount file systems of their own.
  EXPECT_EQ(platform::CurrentMountTable()->Mounts().size(), platform::ReadSystemMountTable()->Mounts().size());
}
