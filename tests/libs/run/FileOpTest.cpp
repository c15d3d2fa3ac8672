/*
 * Tests the FileOp helpers: telling remote paths from local ones, extracting a path's folder, and
 * failing every remote call when no client is given. Local copies are checked for replacing a
 * read-only hidden file, reporting progress, creating missing folders and naming a missing source.
 * FileOpSameCRC is checked for its checksum strings. FileOpRemove is checked for moving to the
 * Trash under XDG_DATA_HOME or deleting for good, and, when a synchronised root is passed, for
 * refusing any path that runs through a link.
 */
#include "libs/run/FileOp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "libs/utils/PathUtils.h"
#include "platform/LocalFileOps.h"
#include "tests/support/TempDir.h"

TEST(FileOp, PathsAndRemoteDispatch) {
  // A file at the root keeps "/", a relative path keeps its relative folder, and the scheme is
  // matched regardless of case ("SFTP").
  struct Case { const char* path; bool remote; const char* dir; } cases[] = {
      {"/home/u/a.txt", false, "/home/u"}, {"/a", false, "/"},
      {"rel/b", false, "rel"},
      {"ftp://h/x/y", true, "ftp://h/x"},  {"SFTP://u@h:22/x", true, "SFTP://u@h:22"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsRemotePath(c.path), c.remote) << c.path;
    EXPECT_EQ(FileOpExtractDir(c.path), c.dir) << c.path;
  }
  // Without a remote client every remote operation fails with a text naming the path.
  EXPECT_NE(FileOpRemove("sftp://h/x", false, nullptr).find("sftp://h/x"), std::string::npos);
  EXPECT_FALSE(FileOpCopy("/etc/hostname", "ftp://h/x", 0, 0, {}, nullptr).empty());
  EXPECT_FALSE(FileOpFileExists("ftp://h/x", nullptr));
}

TEST(FileOp, CopyReplacesReadOnlyHiddenDestination) {
  TempDir tmp;
  WriteTextFile(tmp / "src/.a.txt", "new content");
  WriteTextFile(tmp / "dst/.a.txt", "old");
  // Read-only by mode, and hidden by its leading dot; both flags are expected together.
  chmod((tmp / "dst/.a.txt").c_str(), 0444);
  EXPECT_EQ(FileOpGetAttr(tmp / "dst/.a.txt"), platform::attrReadOnly | platform::attrHidden);
  int64_t last = -1;
  std::string err = FileOpCopy(tmp / "src/.a.txt", tmp / "dst/.a.txt", 0, 0,
                               [&](int64_t done, int64_t total) { EXPECT_EQ(total, 11); last = done; }, nullptr);
  EXPECT_EQ(err, "");
  EXPECT_EQ(ReadTextFile(tmp / "dst/.a.txt"), "new content");
  EXPECT_EQ(last, 11);
  EXPECT_FALSE(PathExists(platform::TempCopyName(tmp / "dst/.a.txt")));
  // Into a folder that does not exist yet.
  EXPECT_EQ(FileOpCopy(tmp / "src/.a.txt", tmp / "new/deep/a.txt", 0, 0, {}, nullptr), "");
  EXPECT_EQ(ReadTextFile(tmp / "new/deep/a.txt"), "new content");
  // A missing source: an error naming it, nothing created.
  std::string missing = FileOpCopy(tmp / "src/none", tmp / "dst/none", 0, 0, {}, nullptr);
  EXPECT_NE(missing.find(tmp / "src/none"), std::string::npos) << missing;
  EXPECT_NE(missing.find("ErrCode=2"), std::string::npos) << missing;
  EXPECT_FALSE(PathExists(tmp / "dst/none"));
}

TEST(FileOp, SameCRC) {
  TempDir tmp;
  WriteTextFile(tmp / "a", "same");
  WriteTextFile(tmp / "b", "same");
  WriteTextFile(tmp / "c", "different");
  std::string c1, c2;
  // Each checksum string is 8 characters; for a missing file the result is false and that side's
  // string is empty.
  EXPECT_TRUE(FileOpSameCRC(tmp / "a", tmp / "b", nullptr, &c1, &c2));
  EXPECT_EQ(c1.size(), 8u);
  EXPECT_EQ(c1, c2);
  EXPECT_FALSE(FileOpSameCRC(tmp / "a", tmp / "c", nullptr, &c1, &c2));
  EXPECT_NE(c1, c2);
  EXPECT_FALSE(FileOpSameCRC(tmp / "a", tmp / "missing", nullptr, &c1, &c2));
  EXPECT_EQ(c2, "");
}

TEST(FileOp, RemoveToTrashOrForGood) {
  TempDir tmp;
  // Points the Trash at tmp/data/Trash, so the test can check what was moved there.
  setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
  WriteTextFile(tmp / "t/kept.txt", "restorable");
  WriteTextFile(tmp / "t/dir/inner.txt", "inner");
  WriteTextFile(tmp / "t/gone.txt", "gone");
  EXPECT_EQ(FileOpRemove(tmp / "t/kept.txt", true, nullptr), "");
  EXPECT_EQ(FileOpRemove(tmp / "t/dir", true, nullptr), "");
  EXPECT_EQ(FileOpRemove(tmp / "t/gone.txt", false, nullptr), "");
  // Removing a path that does not exist counts as success.
  EXPECT_EQ(FileOpRemove(tmp / "t/never.txt", false, nullptr), "") << "already gone is success";
  EXPECT_FALSE(PathExists(tmp / "t/kept.txt"));
  EXPECT_FALSE(PathExists(tmp / "t/dir"));
  EXPECT_EQ(ReadTextFile(tmp / "data/Trash/files/kept.txt"), "restorable");
  EXPECT_EQ(ReadTextFile(tmp / "data/Trash/files/dir/inner.txt"), "inner");
  EXPECT_TRUE(PathExists(tmp / "data/Trash/info/kept.txt.trashinfo"));
  EXPECT_FALSE(PathExists(tmp / "data/Trash/files/gone.txt"));

  // Inside a synchronised folder a link in the path is never followed, into the Trash or not.
  WriteTextFile(tmp / "outside/o.txt", "not the run's");
  WriteTextFile(tmp / "t/in.txt", "in");
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "t/link").c_str()), 0);
  for (bool trash : {true, false})
    EXPECT_NE(FileOpRemove(tmp / "t/link/o.txt", trash, nullptr, tmp / "t").find("symbolic link"), std::string::npos);
  EXPECT_EQ(ReadTextFile(tmp / "outside/o.txt"), "not the run's");
  EXPECT_EQ(FileOpRemove(tmp / "t/in.txt", true, nullptr, tmp / "t"), "");
  EXPECT_EQ(ReadTextFile(tmp / "data/Trash/files/in.txt"), "in");
  // A file whose folder no longer exists counts as already removed.
  EXPECT_EQ(FileOpRemove(tmp / "t/gone/x.txt", true, nullptr, tmp / "t"), "") << "its folder is gone";
  // Restored so later tests use the normal Trash location.
  unsetenv("XDG_DATA_HOME");
}
