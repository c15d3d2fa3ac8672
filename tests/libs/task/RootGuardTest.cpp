/*
 * Tests the guard that stops a run when a synced root folder seems to have vanished. CheckRoot
 * compares the record from the last run with a fresh one, and ProbeRoot builds such a record from
 * a path. GuardsSource and GuardsTarget say which side each sync method protects. The cases show a
 * vanish only when the root held content before and is now empty, or now sits on another mount
 * point or file system type.
 */
#include "libs/task/RootGuard.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/TempDir.h"

TEST(RootGuard, ARootStopsARunOnlyWhenItHeldSomethingAndLooksVanishedNow) {
  // Builds a record for /data from a content flag, a mount point and a file system type.
  auto record = [](bool content, const char* mount, const char* type) {
    TRootRecord r;
    r.Folder = "/data";
    r.HadContent = content;
    r.MountPoint = mount;
    r.FsType = type;
    return r;
  };
  struct Case {
    const char* name;
    TRootRecord last, now;
    TRootVanish expected;
  } cases[] = {
      {"empty then and now", record(false, "/media/u/disk", "ext4"), record(false, "/", "ext4"), rvNone},
      {"filled since", record(false, "/", "ext4"), record(true, "/", "ext4"), rvNone},
      {"emptied", record(true, "/media/u/disk", "ext4"), record(false, "/media/u/disk", "ext4"), rvEmpty},
      {"unmounted, something in the mount point", record(true, "/media/u/disk", "ext4"), record(true, "/", "ext4"),
       rvOtherFileSystem},
      {"another file system type at the same place", record(true, "/mnt/x", "ext4"), record(true, "/mnt/x", "tmpfs"),
       rvOtherFileSystem},
      {"the same disk again", record(true, "/mnt/x", "ext4"), record(true, "/mnt/x", "ext4"), rvNone},
      {"no mount known then", record(true, "", ""), record(true, "/", "ext4"), rvNone},
  };
  // When the old record has an empty mount point, no mount comparison happens, so a different
  // mount now gives rvNone.
  for (const Case& c : cases) EXPECT_EQ(CheckRoot(c.last, c.now), c.expected) << c.name;

  TempDir tmp;
  WriteTextFile(tmp / "full/.placeholder", "");
  EXPECT_TRUE(ProbeRoot(tmp / "full").HadContent);  // a hidden file is content too
  WriteTextFile(tmp / "empty/x", "");
  // The file is created and then removed, so the folder exists but is empty, and ProbeRoot still
  // finds a mount point for it.
  std::remove((tmp / "empty/x").c_str());
  const TRootRecord empty = ProbeRoot(tmp / "empty");
  EXPECT_FALSE(empty.HadContent);
  EXPECT_FALSE(empty.MountPoint.empty());
  EXPECT_FALSE(ProbeRoot(tmp / "missing").HadContent);
  // A missing folder and a non-local URL both probe as holding nothing, and by the cases above a
  // record without content never counts as vanished.
  EXPECT_FALSE(ProbeRoot("sftp://host/dir").HadContent);
  // Only the sides whose emptiness a method turns into deletions are guarded.
  EXPECT_FALSE(GuardsSource(SMV_UPDATE_TARGET));
  EXPECT_TRUE(GuardsSource(SMV_EXACT_COPY));
  EXPECT_TRUE(GuardsTarget(SMV_BI_SYNCHRONIZE));
  EXPECT_FALSE(GuardsTarget(SMV_BI_SYNC_EXPAND));
}
