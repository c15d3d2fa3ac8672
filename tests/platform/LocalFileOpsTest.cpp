/*
 * Exercises the local file operations on real files in a temporary folder. It covers naming of
 * temporary copies, copying data with mode, time and progress, and the replace step that renames a
 * temporary copy over a destination after checking it still matches an earlier listing. It also
 * covers conflict copies, removal, attributes and file-system queries. The copy tests follow one
 * order: CopyToTempCopy writes beside the destination, then ReplaceWithTempCopy swaps it in, given
 * a TDestExpectation built from lstat. A failure in the first step must leave no temporary copy
 * and the old destination; a failure in the second keeps the temporary copy for the caller.
 */
#include "platform/LocalFileOps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/FaultyFileCalls.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

using namespace platform;

namespace {

// Builds deterministic bytes of the given size from a fixed-seed linear congruential step, keeping
// bits 16 to 23 of each state. The same size always gives the same string, so a copy can be
// compared with a freshly built one, and the bytes include zeros and high values.
std::string Pattern(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245 + 12345;
    c = char(x >> 16);
  }
  return s;
}

// Uses lstat so a symbolic link reports itself rather than its target; a failure is recorded as a
// non-fatal test failure naming the path, and a zeroed stat is returned.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Sets access and modification time to sec plus nsec without following a final link; the ASSERT
// inside this void helper ends only the helper, not the calling test.
void SetMTime(const std::string& path, time_t sec, long nsec) {
  struct timespec t[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

// Snapshots the destination the way a listing would see it. Exists says whether lstat succeeded,
// and size and modification time come from lstat, left at zero for a missing path because st
// starts zeroed. The time is in nanoseconds, so 1600000000 s and 123456789 ns give
// 1600000000123456789.
TDestExpectation ExpectOf(const std::string& path) {
  struct stat st {};
  TDestExpectation e;
  e.Known = true;
  e.Exists = lstat(path.c_str(), &st) == 0;
  e.Size = st.st_size;
  e.MTimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return e;
}

}  // namespace

TEST(LocalFileOps, TempCopyNames) {
  const std::string dir = "/d/";
  // The suffix is appended to the whole file name; IsTempCopyName looks only at the last path
  // component, so a suffix on a folder name does not count.
  EXPECT_EQ(TempCopyName("/d/a.txt"), "/d/a.txt.~$quillmere");
  EXPECT_TRUE(IsTempCopyName("/d/a.txt.~$quillmere"));
  EXPECT_TRUE(IsTempCopyName("a.~$quillmere"));
  EXPECT_FALSE(IsTempCopyName("/d/a.~$quillmere/b"));
  EXPECT_FALSE(IsTempCopyName("/d/a.txt"));

  // The suffix is 12 bytes, so 243 bytes gives exactly 255 and 244 is one over and must be
  // shortened. 255 'b's are over by 12, and 130 'c's plus the suffix fit a 143-byte limit.
  struct Case { std::string name; size_t nameMax; } cases[] = {
      {std::string(243, 'a'), 255},                        // exactly fits
      {std::string(244, 'a'), 255},                        // one byte too many
      {std::string(255, 'b'), 255},
      {std::string(130, 'c'), 143},                        // a file system with a lower limit
  };
  for (const auto& c : cases) {
    std::string t = TempCopyName(dir + c.name, c.nameMax);
    std::string name = t.substr(dir.size());
    EXPECT_LE(name.size(), c.nameMax) << c.name.size();
    EXPECT_TRUE(IsTempCopyName(t));
    // The shortened name must depend only on its input, because tests and callers recompute
    // TempCopyName to find an existing temporary copy.
    EXPECT_EQ(t, TempCopyName(dir + c.name, c.nameMax)) << "stable";
  }
  // Long names that share their start still get different temporary names.
  std::string a = std::string(250, 'q') + "1", b = std::string(250, 'q') + "2";
  // Both 251-byte names differ only in their last byte, so shortening by cutting the end alone
  // would make them collide; the results must still differ.
  EXPECT_NE(TempCopyName(dir + a), TempCopyName(dir + b));
  // A multi-byte character is never cut in half.
  std::string utf(120, '\0');
  // Fills 120 bytes with 60 repeats of a two-byte pair whose first byte is a UTF-8 lead byte for a
  // two-byte character.
  for (size_t i = 0; i < utf.size(); i += 2) utf[i] = '\xC3', utf[i + 1] = '\xA9';
  // 1 + 360 bytes is far over 255, so the name must be shortened at a character boundary.
  std::string t = TempCopyName(dir + "a" + utf + utf + utf, 255);
  // Takes the kept part of the name up to the first '~', which begins the suffix or any added
  // marker; neither 'a' nor the pair bytes are '~'.
  std::string kept = t.substr(dir.size(), t.find('~', dir.size()) - dir.size());
  // An odd length means the single 'a' plus whole pairs; a pair cut in half would make the length
  // even.
  EXPECT_EQ(kept.size() % 2, 1u) << "'a' and whole two-byte characters";
  EXPECT_LE(t.size() - dir.size(), 255u);
}

TEST(LocalFileOps, CopyKeepsContentModeAndTimeAndReportsProgress) {
  TempDir tmp;
  // The sizes cover an empty file, one byte, one page, and 9 MiB plus 17 bytes, which spans more
  // than one 8 MiB chunk and ends with a partial one.
  for (size_t size : {size_t(0), size_t(1), size_t(4096), size_t(9u << 20) + 17}) {
    std::string src = tmp / ("src" + std::to_string(size)), dst = tmp / ("dst" + std::to_string(size));
    const std::string data = Pattern(size);
    WriteTextFile(src, data);
    // A non-default mode and a time with nanoseconds make sure the copy carries both and does not
    // just get defaults.
    ASSERT_EQ(chmod(src.c_str(), 0640), 0);
    SetMTime(src, 1600000000, 123456789);
    std::vector<int64_t> reports;
    TCopyCallbacks cb;
    // Every report must give the source size as total; the done values are collected to check that
    // they never decrease and end at the size.
    cb.Progress = [&](int64_t done, int64_t total) {
      EXPECT_EQ(total, int64_t(size));
      reports.push_back(done);
    };
    TCopiedFile copied;
    TFileOpError e = CopyFileData(src, dst, cb, &copied);
    ASSERT_FALSE(e.Failed()) << e.Describe();
    EXPECT_EQ(ReadTextFile(dst), data);
    struct stat st = StatOf(dst);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(copied.Size, int64_t(size));
    // The reported time is seconds times 10^9 plus nanoseconds: 1600000000 s and 123456789 ns give
    // 1600000000123456789.
    EXPECT_EQ(copied.MTimeNs, 1600000000123456789LL);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), int64_t(size));
    for (size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1], reports[i]);
    // Only the 9 MiB case is above 8 MiB; at least three reports there shows progress arrives
    // between chunks, not only at the start and end.
    if (size > (8u << 20)) {
      EXPECT_GE(reports.size(), 3u) << "progress during a large copy";
    }
  }
}

TEST(LocalFileOps, CopyNeverWritesThroughOrOverAnExistingName) {
  TempDir tmp;
  WriteTextFile(tmp / "src", "new");
  WriteTextFile(tmp / "outside", "keep");
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "link").c_str()), 0);
  WriteTextFile(tmp / "exists", "old");
  // An existing name at the destination, even a link pointing elsewhere, must make the copy fail
  // with EEXIST instead of writing through the link or over the file.
  EXPECT_EQ(CopyFileData(tmp / "src", tmp / "link").Code, EEXIST);
  EXPECT_EQ(CopyFileData(tmp / "src", tmp / "exists").Code, EEXIST);
  EXPECT_EQ(ReadTextFile(tmp / "outside"), "keep");
  EXPECT_EQ(ReadTextFile(tmp / "exists"), "old");

  // A stale temporary copy (even a planted link) is replaced, its target untouched.
  ASSERT_EQ(symlink((tmp / "outside").c_str(), TempCopyName(tmp / "dst").c_str()), 0);
  TCopiedFile copied;
  // CopyToTempCopy writes to TempCopyName(dst), replacing whatever sits there (here a planted
  // link), and reports that path in copied.
  TFileOpError e = CopyToTempCopy(tmp / "src", tmp / "dst", {}, &copied);
  ASSERT_FALSE(e.Failed()) << e.Describe();
  EXPECT_EQ(copied.Path, TempCopyName(tmp / "dst"));
  EXPECT_TRUE(S_ISREG(StatOf(copied.Path).st_mode));
  EXPECT_EQ(ReadTextFile(copied.Path), "new");
  EXPECT_EQ(ReadTextFile(tmp / "outside"), "keep");
  // The destination name stays absent; only ReplaceWithTempCopy puts content there.
  EXPECT_FALSE(PathExists(tmp / "dst"));
}

TEST(LocalFileOps, CopyToLongNameUsesShortTempName) {
  TempDir tmp;
  WriteTextFile(tmp / "src", "x");
  // A 255-byte name leaves no room for the suffix, so the temporary copy must get a shortened name
  // that is still recognised as one and that the replace step accepts.
  std::string dst = tmp / std::string(255, 'n');
  TCopiedFile copied;
  TFileOpError e = CopyToTempCopy(tmp / "src", dst, {}, &copied);
  ASSERT_FALSE(e.Failed()) << e.Describe();
  EXPECT_TRUE(IsTempCopyName(copied.Path));
  EXPECT_FALSE(ReplaceWithTempCopy(copied.Path, dst, {}).Failed());
  EXPECT_EQ(ReadTextFile(dst), "x");
}

TEST(LocalFileOps, FailedCopiesLeaveNothingBehind) {
  TempDir tmp;
  const std::string big = Pattern(10u << 20);  // more than one 8 MiB chunk
  WriteTextFile(tmp / "big", big);
  WriteTextFile(tmp / "dst", "old destination");
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
  mkdir((tmp / "folder").c_str(), 0755);

  // during runs from the progress callback, and stop makes Continue return false. The cases cover
  // cancelling, a source that grows or is swapped mid-copy, and sources that are not regular
  // files.
  struct Case {
    const char* what;
    std::string source;
    std::function<void(int64_t)> during;  // runs in the progress callback
    bool stop;
    TFileOpReason reason;
  } cases[] = {
      {"stopped", tmp / "big", nullptr, true, frCancelled},
      {"source grows", tmp / "big", [&](int64_t done) { if (done > 0) { std::ofstream(tmp / "big", std::ios::app) << "more"; } }, false, frSourceChanged},
      {"source replaced", tmp / "big", [&](int64_t done) { if (done > 0) { unlink((tmp / "big").c_str()); WriteTextFile(tmp / "big", big); } }, false, frSourceChanged},
      {"fifo", tmp / "fifo", nullptr, false, frNotRegularFile},
      {"folder", tmp / "folder", nullptr, false, frIsFolder},
  };
  for (const auto& c : cases) {
    TCopyCallbacks cb;
    // done above zero means a first chunk has been written, so growing or replacing the source
    // happens mid-copy and must be caught as frSourceChanged.
    cb.Progress = [&](int64_t done, int64_t) { if (c.during) c.during(done); };
    cb.Continue = [&] { return !c.stop; };
    TCopiedFile copied;
    TFileOpError e = CopyToTempCopy(c.source, tmp / "dst", cb, &copied);
    EXPECT_TRUE(e.Failed()) << c.what;
    EXPECT_EQ(e.Reason, c.reason) << c.what << ": " << e.Describe();
    // Every failure must remove the partly written temporary copy and leave the old destination
    // text.
    EXPECT_FALSE(PathExists(TempCopyName(tmp / "dst"))) << c.what;
    EXPECT_EQ(ReadTextFile(tmp / "dst"), "old destination") << c.what;
  }
  // A missing source fails with a nonzero code, and nullptr is accepted for the copied-file
  // output.
  EXPECT_FALSE(CopyToTempCopy(tmp / "missing", tmp / "dst", {}, nullptr).Code == 0);
}

TEST(LocalFileOps, DiskFullLeavesNoTemporaryCopy) {
  TempDir tmp;
  // A 1 MiB mounted file system cannot hold a 4 MiB copy, so the write runs out of space partway
  // through.
  TSmallFileSystem small(tmp / "small", 1 << 20);
  ASSERT_TRUE(small.Mounted());
  WriteTextFile(tmp / "src", Pattern(4 << 20));
  WriteTextFile(tmp / "small/dst", "old");
  TFileOpError e = CopyToTempCopy(tmp / "src", tmp / "small/dst", {}, nullptr);
  EXPECT_EQ(e.Code, ENOSPC) << e.Describe();
  // The description must name the destination path, not just the error code.
  EXPECT_NE(e.Describe().find("small/dst"), std::string::npos) << "names the path";
  EXPECT_FALSE(PathExists(TempCopyName(tmp / "small/dst")));
  EXPECT_EQ(ReadTextFile(tmp / "small/dst"), "old");
}

TEST(LocalFileOps, PermissionFailuresAsUnprivilegedUser) {
  TempDir tmp;
  // Lets the other user reach the temporary folder so the paths inside can be looked up.
  OpenForOthers(tmp.Path());
  WriteTextFile(tmp / "secret", "root only");
  ASSERT_EQ(chmod((tmp / "secret").c_str(), 0600), 0);
  WriteTextFile(tmp / "public", "anyone");
  ASSERT_EQ(chmod((tmp / "public").c_str(), 0644), 0);
  mkdir((tmp / "ro").c_str(), 0755);  // root's folder: nobody cannot write into it
  mkdir((tmp / "rw").c_str(), 0777);

  // Each check in the lambda returns its own nonzero number on failure, so rc tells which step
  // broke. An unreadable source must fail at "open", an unwritable folder at "create", and nothing
  // may be left behind.
  int rc = RunAsNobody([&] {
    TFileOpError e = CopyToTempCopy(tmp / "secret", tmp / "rw/x", {}, nullptr);
    if (e.Code != EACCES || e.Operation != "open") return 1;
    if (PathExists(TempCopyName(tmp / "rw/x"))) return 2;
    e = CopyToTempCopy(tmp / "public", tmp / "ro/x", {}, nullptr);
    if (e.Code != EACCES || e.Operation != "create") return 3;
    // RemovePath on the folder must report failure; FolderExists after the run confirms it is
    // still there.
    if (!RemovePath(tmp / "ro").Failed()) return 4;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(FolderExists(tmp / "ro"));
}

TEST(LocalFileOps, ReplaceRechecksTheDestination) {
  TempDir tmp;
  struct Case {
    const char* what;
    std::function<void(const std::string& dst)> before;  // prepares the destination as listed
    std::function<void(const std::string& dst)> after;   // what happens after the listing
    TFileOpReason failure;  // frSystem = success expected
  } cases[] = {
      {"new file", nullptr, nullptr, frSystem},
      {"unchanged file", [](auto& d) { WriteTextFile(d, "old"); }, nullptr, frSystem},
      {"read-only file", [](auto& d) { WriteTextFile(d, "old"); chmod(d.c_str(), 0444); }, nullptr, frSystem},
      {"gone meanwhile", [](auto& d) { WriteTextFile(d, "old"); }, [](auto& d) { unlink(d.c_str()); }, frSystem},
      {"created meanwhile", nullptr, [](auto& d) { WriteTextFile(d, "user's"); }, frDestinationChanged},
      {"size changed", [](auto& d) { WriteTextFile(d, "old"); },
       [](auto& d) { std::ofstream(d, std::ios::app) << "user's"; }, frDestinationChanged},
      {"time changed", [](auto& d) { WriteTextFile(d, "old"); SetMTime(d, 1000, 0); },
       [](auto& d) { SetMTime(d, 2000, 0); }, frDestinationChanged},
      {"folder", [](auto& d) { mkdir(d.c_str(), 0755); }, nullptr, frIsFolder},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string dst = tmp / ("d" + std::to_string(n++));
    if (c.before) c.before(dst);
    // The expectation is taken between before and after, like a listing taken earlier, so after
    // models a change made since that listing.
    TDestExpectation expect = ExpectOf(dst);
    std::string original = ReadTextFile(dst);
    if (c.after) c.after(dst);
    // What the destination holds just before the replace, or empty when it was deleted; a refused
    // replace must leave exactly this.
    std::string current = PathExists(dst) ? ReadTextFile(dst) : "";
    // Writes the temporary copy directly under the name TempCopyName gives for dst, the suffix
    // appended.
    WriteTextFile(dst + ".~$quillmere", "new");
    TFileOpError e = ReplaceWithTempCopy(dst + ".~$quillmere", dst, expect);
    // A read-only destination and one deleted since the listing still succeed; only a new or
    // changed destination counts as a conflict.
    if (c.failure == frSystem) {
      EXPECT_FALSE(e.Failed()) << c.what << ": " << e.Describe();
      EXPECT_EQ(ReadTextFile(dst), "new") << c.what;
      EXPECT_FALSE(PathExists(dst + ".~$quillmere")) << c.what;
    } else {
      EXPECT_EQ(e.Reason, c.failure) << c.what << ": " << e.Describe();
      // A folder cannot be read as text, so only the reason and the kept temporary copy are
      // checked.
      if (c.failure != frIsFolder) {
        EXPECT_EQ(ReadTextFile(dst), current) << c.what;
      }
      // On refusal the temporary copy stays, so the caller can retry or remove it.
      EXPECT_TRUE(PathExists(dst + ".~$quillmere")) << c.what;
    }
  }
}

TEST(LocalFileOps, ReplaceSwapsALinkNotItsTarget) {
  TempDir tmp;
  WriteTextFile(tmp / "outside", "keep");
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "dst").c_str()), 0);
  // The expectation is built from the link target's stat, size 4 for "keep", and the replace
  // accepts it. It must then swap the link name itself for a regular file and leave the target
  // unchanged.
  TDestExpectation expect;
  expect.Known = true;
  expect.Exists = true;
  expect.Size = 4;
  struct stat st = {};
  stat((tmp / "outside").c_str(), &st);
  expect.MTimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  WriteTextFile(tmp / "tmp", "new");
  ASSERT_FALSE(ReplaceWithTempCopy(tmp / "tmp", tmp / "dst", expect).Failed());
  EXPECT_TRUE(S_ISREG(StatOf(tmp / "dst").st_mode));
  EXPECT_EQ(ReadTextFile(tmp / "dst"), "new");
  EXPECT_EQ(ReadTextFile(tmp / "outside"), "keep");
}

TEST(LocalFileOps, PreserveCopyKeepsTheOldVersion) {
  TempDir tmp;
  WriteTextFile(tmp / "a.txt", "version 1");
  // PreserveCopy saves the current file under a conflict name before the destination is replaced.
  ASSERT_FALSE(PreserveCopy(tmp / "a.txt", tmp / "a.txt (Conflict-Target)").Failed());
  WriteTextFile(tmp / "a.txt.~$quillmere", "version 2");
  ASSERT_FALSE(ReplaceWithTempCopy(tmp / "a.txt.~$quillmere", tmp / "a.txt", {}).Failed());
  EXPECT_EQ(ReadTextFile(tmp / "a.txt (Conflict-Target)"), "version 1");
  // A second conflict replaces the older conflict copy.
  ASSERT_FALSE(PreserveCopy(tmp / "a.txt", tmp / "a.txt (Conflict-Target)").Failed());
  EXPECT_EQ(ReadTextFile(tmp / "a.txt (Conflict-Target)"), "version 2");
  EXPECT_EQ(ReadTextFile(tmp / "a.txt"), "version 2");
  // Through a link the content is copied, and the copy is a file of its own.
  WriteTextFile(tmp / "target", "linked");
  ASSERT_EQ(symlink((tmp / "target").c_str(), (tmp / "l").c_str()), 0);
  ASSERT_FALSE(PreserveCopy(tmp / "l", tmp / "l (Conflict-Source)").Failed());
  EXPECT_TRUE(S_ISREG(StatOf(tmp / "l (Conflict-Source)").st_mode));
  EXPECT_EQ(ReadTextFile(tmp / "l (Conflict-Source)"), "linked");
  // No temporary copy of the conflict name may remain after a successful PreserveCopy.
  EXPECT_FALSE(PathExists(TempCopyName(tmp / "l (Conflict-Source)")));
}

TEST(LocalFileOps, FoldersAreRemoved) {
  TempDir tmp;
  WriteTextFile(tmp / "outside/keep.txt", "keep");
  WriteTextFile(tmp / "tree/x/y/z.txt", "z");
  WriteTextFile(tmp / "tree/top.txt", "t");
  // A link inside the tree points at a folder outside it; removal must delete the link without
  // descending into its target.
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "tree/x/linkdir").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "outside/keep.txt").c_str(), (tmp / "filelink").c_str()), 0);
  EXPECT_FALSE(RemovePath(tmp / "tree").Failed());
  EXPECT_FALSE(PathExists(tmp / "tree"));
  EXPECT_FALSE(RemovePath(tmp / "filelink").Failed());
  EXPECT_FALSE(PathExists(tmp / "filelink"));
  EXPECT_EQ(ReadTextFile(tmp / "outside/keep.txt"), "keep") << "links are removed, never followed";
  EXPECT_FALSE(RemovePath(tmp / "tree").Failed()) << "already gone is success";
  // A path whose parent folder never existed also counts as already gone.
  EXPECT_FALSE(RemovePath(tmp / "never/was").Failed());
}

TEST(LocalFileOps, Attributes) {
  TempDir tmp;
  WriteTextFile(tmp / "plain", "x");
  WriteTextFile(tmp / ".hidden", "x");
  WriteTextFile(tmp / "ro", "x");
  chmod((tmp / "ro").c_str(), 0444);
  mkdir((tmp / "dir").c_str(), 0755);
  mkfifo((tmp / "fifo").c_str(), 0644);
  // A leading dot maps to hidden, no write bits to read-only, a folder to directory and a fifo to
  // system. A missing path gives attrInvalid rather than an error.
  struct Case { const char* name; uint32_t attr; } cases[] = {
      {"plain", 0}, {".hidden", attrHidden}, {"ro", attrReadOnly}, {"dir", attrDirectory},
      {"fifo", attrSystem}, {"missing", attrInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileAttributes(tmp / c.name), c.attr) << c.name;

  // Setting read-only gives 0444, and clearing it on a 0444 file adds only the owner's write bit,
  // giving 0644.
  ASSERT_FALSE(SetFileAttributes(tmp / "plain", attrReadOnly).Failed());
  EXPECT_EQ(StatOf(tmp / "plain").st_mode & 0777, 0444u);
  ASSERT_FALSE(SetFileAttributes(tmp / "ro", 0).Failed());
  EXPECT_EQ(StatOf(tmp / "ro").st_mode & 0777, 0644u);
}

TEST(LocalFileOps, FileSystemKinds) {
  TempDir tmp;
  TSmallFileSystem small(tmp / "small", 1 << 20);
  ASSERT_TRUE(small.Mounted());
  uint64_t devA = 0, devB = 0;
  bool syncA = false, syncB = false;
  // The small mounted file system must report a different device id than the temporary folder, and
  // its flag must come back set.
  ASSERT_FALSE(FileSystemOf(tmp.Path(), &devA, &syncA).Failed());
  ASSERT_FALSE(FileSystemOf(tmp / "small", &devB, &syncB).Failed());
  EXPECT_NE(devA, devB);
  EXPECT_TRUE(syncB);
  EXPECT_FALSE(SyncFileSystem(tmp / "small").Failed());
  EXPECT_FALSE(SyncFolder(tmp.Path()).Failed());
  WriteTextFile(tmp / "f", "x");
  EXPECT_FALSE(SyncFileData(tmp / "f").Failed());
  // Syncing a missing file must fail rather than be skipped.
  EXPECT_TRUE(SyncFileData(tmp / "nope").Failed());
}

// Each failing call of a copy leaves the destination as it was and no temporary copy; a
// failed rename keeps the temporary copy for the caller, a failed flush is reported.
TEST(LocalFileOps, InjectedFailuresLeaveTheDestinationAndNoHalfWrittenFile) {
  TempDir tmp;
  WriteTextFile(tmp / "src", Pattern(1 << 20));
  WriteTextFile(tmp / "dst", "old destination");
  using K = TFaultyFileCalls;
  struct Case {
    const char* what;
    // The case names show that open call 1 is the source and open call 2 the temporary copy. Fail
    // targets one numbered call, FailFrom that call and every later one, and ShortWrite makes a
    // numbered write take only the given byte count.
    std::function<void(TFaultyFileCalls&)> faults;
    int code;
  } cases[] = {
      {"source cannot be opened", [](K& f) { f.Fail(K::fkOpen, 1, EIO); }, EIO},
      {"temporary copy cannot be created", [](K& f) { f.Fail(K::fkOpen, 2, EACCES); }, EACCES},
      {"disk full at the first write", [](K& f) { f.FailFrom(K::fkWrite, 1, ENOSPC); }, ENOSPC},
      {"disk full after a short write", [](K& f) { f.ShortWrite(1, 4096); f.FailFrom(K::fkWrite, 2, ENOSPC); }, ENOSPC},
      {"write error later on", [](K& f) { f.ShortWrite(1, 1000); f.ShortWrite(2, 1000); f.Fail(K::fkWrite, 3, EIO); }, EIO},
  };
  for (const auto& c : cases) {
    TFaultyFileCalls faults;
    c.faults(faults);
    TFileOpError e = CopyToTempCopy(tmp / "src", tmp / "dst", {}, nullptr);
    EXPECT_EQ(e.Code, c.code) << c.what << ": " << e.Describe();
    EXPECT_FALSE(PathExists(TempCopyName(tmp / "dst"))) << c.what;
    EXPECT_EQ(ReadTextFile(tmp / "dst"), "old destination") << c.what;
  }

  TCopiedFile copied;
  // A clean copy made without faults; inside the block, sync and rename are each failed once.
  ASSERT_FALSE(CopyToTempCopy(tmp / "src", tmp / "dst", {}, &copied).Failed());
  {
    TFaultyFileCalls faults;
    faults.Fail(TFaultyFileCalls::fkSync, 1, EIO);
    EXPECT_EQ(SyncFileData(copied.Path).Code, EIO);
    faults.Fail(TFaultyFileCalls::fkRename, 1, EIO);
    // A failed rename must leave the old destination and keep the temporary copy.
    TFileOpError e = ReplaceWithTempCopy(copied.Path, tmp / "dst", ExpectOf(tmp / "dst"));
    EXPECT_EQ(e.Code, EIO) << e.Describe();
    EXPECT_EQ(ReadTextFile(tmp / "dst"), "old destination");
    EXPECT_TRUE(PathExists(copied.Path)) << "the caller decides about the temporary copy";
  }
  // Outside the block, with the expectation recomputed, the kept copy now replaces the
  // destination.
  EXPECT_FALSE(ReplaceWithTempCopy(copied.Path, tmp / "dst", ExpectOf(tmp / "dst")).Failed());
  EXPECT_EQ(ReadTextFile(tmp / "dst"), Pattern(1 << 20));
}

// Short writes are continued, never taken for the end of the data.
TEST(LocalFileOps, ShortWritesAreContinuedToTheEnd) {
  TempDir tmp;
  WriteTextFile(tmp / "src", Pattern(1 << 20));
  TFaultyFileCalls faults;
  // The first three writes accept 1, 4095 and 100000 bytes. The copy must keep writing until all 1
  // MiB is out, so at least four write calls occur.
  faults.ShortWrite(1, 1);
  faults.ShortWrite(2, 4095);
  faults.ShortWrite(3, 100000);
  TFileOpError e = CopyFileData(tmp / "src", tmp / "dst");
  EXPECT_FALSE(e.Failed()) << e.Describe();
  EXPECT_GE(faults.Count(TFaultyFileCalls::fkWrite), 4);
  EXPECT_EQ(ReadTextFile(tmp / "dst"), Pattern(1 << 20));
}
