#include "libs/utils/FileUtils.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>

#include "platform/FileInfo.h"
#include "platform/Process.h"
#include "tests/support/TempDir.h"

TEST(FileUtils, FileTimeToLocalDateTime) {
  const TFileTime epoch{0, 0};
  const TFileTime noon2013{1362225600, 0};  // 2013-03-02 12:00:00 UTC
  const TFileTime beyond{400000000000LL, 0};  // after year 9999
  const TFileTime before{-70000000000LL, 0};  // before year 1
  struct Case { TFileTime t, fallback; int offset; TDateTime expected; } cases[] = {
      {noon2013, epoch, 0, EncodeDateTime(2013, 3, 2, 12, 0, 0)},
      {noon2013, epoch, 330, EncodeDateTime(2013, 3, 2, 17, 0, 0)},   // +5:30 moves 5 hours
      {noon2013, epoch, -210, EncodeDateTime(2013, 3, 2, 9, 0, 0)},   // -3:30 moves 3 hours
      {noon2013, epoch, -59, EncodeDateTime(2013, 3, 2, 12, 0, 0)},
      {beyond, noon2013, 60, EncodeDateTime(2013, 3, 2, 13, 0, 0)},   // fallback used
      {beyond, before, 60, 0},
      {{1362225600, 500000000}, epoch, 0, EncodeDateTime(2013, 3, 2, 12, 0, 0, 500)},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(FileTimeToLocalDateTime(c.t, c.fallback, c.offset), c.expected, 1e-9) << c.offset;
}

TEST(FileUtils, GetFileInfo) {
  TempDir dir;
  WriteTextFile(dir / "f.txt", "12345");
  timespec times[2] = {{1362225600, 0}, {1362225600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f.txt").c_str(), times, 0), 0);
  ASSERT_EQ(symlink((dir / "f.txt").c_str(), (dir / "link").c_str()), 0);

  TDateTime modified = 0;
  int64_t size = 0;
  ASSERT_TRUE(GetFileInfo(dir / "f.txt", modified, size));
  EXPECT_EQ(size, 5);
  EXPECT_NEAR(modified, FileTimeToLocalDateTime({1362225600, 0}, {}), 1e-9);
  EXPECT_EQ(GetFileSize64(dir / "link"), 5);
  EXPECT_EQ(GetFileSize64(dir.Path()), 0);  // folders have no size of their own

  EXPECT_FALSE(GetFileInfo(dir / "missing", modified, size));
  EXPECT_EQ(modified, -1.0);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(GetFileSize64(""), -1);
  EXPECT_EQ(GetFileSize64(dir / "bad\xFF\nname"), -1);
}

TEST(FileUtils, GetFileSystemName) {
  TempDir dir;
  const std::string name = GetFileSystemName(dir.Path());
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(GetFileSystemName(dir / "not/yet/created"), name);  // its nearest existing parent
  EXPECT_EQ(GetFileSystemName("/proc/self"), "proc");
  EXPECT_EQ(GetFileSystemName(""), "");
  if (!GetFileSystemName("/dev/shm").empty()) {
    EXPECT_EQ(GetFileSystemName("/dev/shm"), "tmpfs");
  }
}

TEST(FileUtils, AppFilePathAndTempFiles) {
  EXPECT_EQ(AppFilePath("Languages/QMRes-English.ini"),
            platform::ExecutableFolder() + "Languages/QMRes-English.ini");
  const std::string a = NewTempFileName(), b = NewTempFileName();
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(a.rfind('/') + 1, 2), "qm");
  EXPECT_TRUE(PathExists(a));
  EXPECT_EQ(GetFileSize64(a), 0);
  unlink(a.c_str());
  unlink(b.c_str());
}
