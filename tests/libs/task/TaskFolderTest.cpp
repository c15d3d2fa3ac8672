/*
 * Tests how a task pairs source and target folders. It checks whether a path lies under a root and
 * how it maps to the paired root on the other side. It also checks how placeholders in folder
 * names expand, when that expansion is rebuilt, and how network login paths and volume names are
 * looked up. Pairs are set index by index through the SourceFolder and TargetFolder vectors.
 */
#include "libs/task/TaskFolder.h"

#include <gtest/gtest.h>

#include "libs/base/StrUtils.h"
#include "tests/libs/task/TaskTestConfig.h"

namespace {
// The fixture gives each test a config whose UserVariables can be set.
class TaskFolderTest : public TaskTestConfig {};
}  // namespace

TEST_F(TaskFolderTest, IncludeAndMapToAnotherSide) {
  TTaskFolder f;
  // Pair 0 maps /data/A to /backup/B, and pair 1 maps /srv/in/, with its trailing slash, to an
  // sftp URL.
  f.SourceFolder() = {"/data/A", "/srv/in/"};
  f.TargetFolder() = {"/backup/B", "sftp://host/remote/dir"};
  struct Case {
    const char* path;
    bool included;
    std::vector<std::string> counterparts;
  } cases[] = {
      {"/data/A/x.txt", true, {"/backup/B/x.txt"}},
      {"/data/A/sub/x.txt", true, {"/backup/B/sub/x.txt"}},
      {"/data/A", false, {}},          // the root itself is not inside
      {"/data/AB/x.txt", false, {}},   // a longer name is another folder
      {"/data/a/x.txt", false, {}},    // byte for byte: another folder on Linux
      {"/backup/B/y", true, {"/data/A/y"}},
      {"/srv/in/sub/x.txt", true, {"sftp://host/remote/dir/sub/x.txt"}},
  };
  // Mapping works both ways, and the part after the root is appended unchanged to the other root.
  for (const auto& c : cases) {
    EXPECT_EQ(f.Include(c.path), c.included) << c.path;
    std::vector<std::string> paths;
    f.MapToAnotherSide(c.path, paths);
    EXPECT_EQ(paths, c.counterparts) << c.path;
  }
}

TEST_F(TaskFolderTest, PathInsideTwoPairsGetsBothCounterpartsInPairOrder) {
  TTaskFolder f;
  f.SourceFolder() = {"/data", "/x"};
  // /data/sub/f.txt lies under source /data (pair 0) and under target /data/sub (pair 1), so it
  // yields two counterparts, pair 0 first.
  f.TargetFolder() = {"/backup", "/data/sub"};
  std::vector<std::string> paths;
  f.MapToAnotherSide("/data/sub/f.txt", paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"/backup/sub/f.txt", "/x/f.txt"}));
}

TEST_F(TaskFolderTest, ExpandedFoldersFollowTheWrittenOnes) {
  Config()->UserVariables = {"%PHOTOS%=/home/u/Pictures"};
  TTaskFolder f;
  f.SourceFolder() = {"%PHOTOS%/2020", "/a/%UNDEFINED_THING%"};
  f.TargetFolder() = {"/backup/%DATE%", "/b"};
  EXPECT_EQ(f.GetRealSourceFolder(0), "/home/u/Pictures/2020");
  EXPECT_EQ(f.GetRealSourceFolder(1), "/a/%UNDEFINED_THING%");  // unknown stays as written
  // %DATE% expands to today's date in yyyymmdd form.
  EXPECT_EQ(f.GetRealTargetFolder(0), "/backup/" + FormatDateTime("yyyymmdd", Now()));
  // Expanded folders are cached, and an edit that keeps the vector length is not seen until
  // UpdateRealFolders is called.
  f.SourceFolder()[1] = "/changed";  // same length: no rebuild until asked for
  EXPECT_EQ(f.GetRealSourceFolder(1), "/a/%UNDEFINED_THING%");
  f.UpdateRealFolders();
  EXPECT_EQ(f.GetRealSourceFolder(1), "/changed");
  f.SourceFolder().push_back("/c");  // a change of length rebuilds by itself
  f.TargetFolder().push_back("/d");
  EXPECT_EQ(f.GetRealTargetFolder(2), "/d");
  // An out-of-range index gives an empty string.
  EXPECT_EQ(f.GetRealTargetFolder(-1), "");
  f.Clear();
  EXPECT_EQ(f.FolderCount(), 0);
  EXPECT_EQ(f.GetRealSourceFolder(0), "");
}

TEST_F(TaskFolderTest, LoginPathsAndVolumeNames) {
  TTaskFolder f;
  f.SourceFolder() = {"usbdisk:/photos", "//nas/share/docs"};
  f.TargetFolder() = {"/backup", "/local"};
  EXPECT_TRUE(f.FindLoginPath("//nas/share"));
  // Login paths match ignoring case.
  EXPECT_TRUE(f.FindLoginPath("//NAS/Share"));
  EXPECT_FALSE(f.FindLoginPath("//nas/other"));
  struct Case {
    const char* name;
    bool found;
  } cases[] = {{"USBDISK", true}, {"usbdisk", true}, {"usb", false}, {"", true} /* no colon */};
  // "usbdisk:/photos" gives the volume name usbdisk, matched ignoring case, while a mere prefix
  // such as "usb" does not match.
  for (const auto& c : cases) EXPECT_EQ(f.CheckVolumeName(c.name), c.found) << c.name;
}
