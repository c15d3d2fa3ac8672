/*
 * Exercises platform::TDirReader. Open starts on a folder and returns an errno, Next fills one
 * TDirEntry at a time until it returns false, and Error gives the errno that ended the listing.
 * The tests check what each entry reports: kind, link flag, size, attribute bits, stat error and
 * modification time. They also cover Open failures, permissions under another user, small buffers,
 * entries or folders that vanish while listed, and paths longer than PATH_MAX. One reader can be
 * opened again for another folder.
 */
#include "platform/DirReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>

#include "tests/support/FixtureTree.h"
#include "tests/support/TempDir.h"

using platform::TDirEntry;
using platform::TDirEntryKind;
using platform::TDirReader;

namespace {

// A per-name copy of the entry fields, because ListAll refills the same TDirEntry on each Next
// call.
struct TSeen {
  TDirEntryKind Kind;
  bool IsLink;
  int64_t Size;
  uint32_t Attr;
  int Error;
  int64_t MTimeSec;
  int32_t MTimeNSec;
};

// Lists a whole folder into a map by name and fails the test if a name comes twice. When error is
// given, the reader's final error is handed back; otherwise that error must be zero.
std::map<std::string, TSeen> ListAll(TDirReader& reader, const std::string& path, int* error = nullptr) {
  std::map<std::string, TSeen> seen;
  EXPECT_EQ(reader.Open(path), 0) << path;
  TDirEntry e;
  while (reader.Next(e)) {
    EXPECT_EQ(seen.count(std::string(e.Name)), 0u) << "listed twice: " << e.Name;
    seen[std::string(e.Name)] = {e.Kind, e.IsLink, e.Size, e.Attr, e.Error, e.MTimeSec, e.MTimeNSec};
  }
  if (error) *error = reader.Error();
  else EXPECT_EQ(reader.Error(), 0);
  return seen;
}

// Sets access and modification time on a link itself rather than on its target.
void SetMTime(const std::string& path, int64_t sec, int32_t nsec) {
  timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Runs `fn` in a forked child as an unprivileged user (root bypasses permissions) and
// returns what it returned.
int AsNobody(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Groups are dropped before the user, since after giving up the user id the process could no
    // longer change its groups. Exit code 250 marks that dropping failed.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(250);
    _exit(fn());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The child's result travels as an exit status, so only values 0 to 255 survive; 251 marks a
  // child that did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 251;
}

}  // namespace

// A link reports the kind, size and time of what it leads to, with IsLink set, and a link to a
// folder is LinkToDirectory. A missing target or a loop gives DanglingLink with ENOENT or ELOOP in
// Error. Fifos and sockets are Special with the system bit. A leading '.' sets the hidden bit, and
// mode 0444 sets the read-only bit.
TEST(DirReader, ReportsEveryKindOfEntry) {
  TempDir tmp;
  WriteTextFile(tmp / "file.txt", "hello");
  SetMTime(tmp / "file.txt", 1700000000, 123456789);
  WriteTextFile(tmp / ".hidden", "");
  WriteTextFile(tmp / "ro.txt", "abc");
  chmod((tmp / "ro.txt").c_str(), 0444);
  mkdir((tmp / "sub").c_str(), 0755);
  symlink("file.txt", (tmp / "link-file").c_str());
  symlink("sub", (tmp / "link-dir").c_str());
  symlink("missing", (tmp / "dangling").c_str());
  symlink("loop", (tmp / "loop").c_str());
  symlink("fifo", (tmp / "link-fifo").c_str());
  mkfifo((tmp / "fifo").c_str(), 0644);
  // Binding a Unix socket to a path creates the socket file. The path must fit in sun_path with
  // its terminator, and the file stays after close.
  const int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = tmp / "sock";
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  strcpy(addr.sun_path, sockPath.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(s);

  TDirReader reader;
  const auto seen = ListAll(reader, tmp.Path());
  struct Case { const char* name; TDirEntryKind kind; bool link; int64_t size; uint32_t attr; int error; };
  const Case cases[] = {
      {"file.txt", TDirEntryKind::File, false, 5, 0, 0},
      {".hidden", TDirEntryKind::File, false, 0, platform::faHiddenBit, 0},
      {"ro.txt", TDirEntryKind::File, false, 3, platform::faReadOnlyBit, 0},
      {"sub", TDirEntryKind::Directory, false, 0, platform::faDirectoryBit, 0},
      {"link-file", TDirEntryKind::File, true, 5, 0, 0},  // the target's content counts
      {"link-dir", TDirEntryKind::LinkToDirectory, true, 0, platform::faDirectoryBit, 0},
      {"dangling", TDirEntryKind::DanglingLink, true, 0, 0, ENOENT},
      {"loop", TDirEntryKind::DanglingLink, true, 0, 0, ELOOP},
      {"link-fifo", TDirEntryKind::Special, true, 0, platform::faSystemBit, 0},
      {"fifo", TDirEntryKind::Special, false, 0, platform::faSystemBit, 0},
      {"sock", TDirEntryKind::Special, false, 0, platform::faSystemBit, 0},
  };
  EXPECT_EQ(seen.size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto it = seen.find(c.name);
    ASSERT_NE(it, seen.end());
    EXPECT_EQ(it->second.Kind, c.kind);
    EXPECT_EQ(it->second.IsLink, c.link);
    EXPECT_EQ(it->second.Size, c.size);
    EXPECT_EQ(it->second.Attr, c.attr);
    EXPECT_EQ(it->second.Error, c.error);
  }
  EXPECT_EQ(seen.at("file.txt").MTimeSec, 1700000000);
  EXPECT_EQ(seen.at("file.txt").MTimeNSec, 123456789);
  EXPECT_EQ(seen.at("link-file").MTimeSec, 1700000000);
}

// Open returns the errno rather than throwing, and IsOpen must agree with it. The second argument
// decides whether a link named as the folder itself is followed.
TEST(DirReader, OpenFailuresGiveTheSystemError) {
  TempDir tmp;
  WriteTextFile(tmp / "a-file", "x");
  mkdir((tmp / "dir").c_str(), 0755);
  symlink("dir", (tmp / "link").c_str());
  struct Case { std::string path; bool follow; int error; } cases[] = {
      {tmp / "missing", true, ENOENT},
      {tmp / "a-file", true, ENOTDIR},
      {tmp / "dir", false, 0},
      {tmp / "link", true, 0},       // a root may be reached through a link
      {tmp / "link", false, ENOTDIR},  // a sub-folder swapped for a link is not entered
  };
  TDirReader reader;
  for (const auto& c : cases) {
    EXPECT_EQ(reader.Open(c.path, c.follow), c.error) << c.path << " follow=" << c.follow;
    EXPECT_EQ(reader.IsOpen(), c.error == 0);
  }
}

// Listing needs both read and search permission, so 0711 and 0744 both fail for another user. The
// parent is 0755, so only the folder's own mode matters.
TEST(DirReader, FoldersWithoutReadOrSearchPermissionAreAccessDenied) {
  TempDir tmp;
  chmod(tmp.Path().c_str(), 0755);
  struct Case { const char* name; mode_t mode; int error; } cases[] = {
      {"no-read", 0711, EACCES},    // cannot read the names
      {"no-search", 0744, EACCES},  // can read names but could not stat them
      {"private", 0700, EACCES},
      {"open", 0755, 0},
  };
  for (const auto& c : cases) {
    const std::string path = tmp / c.name;
    // Writing the file also creates its folder before the folder's mode is narrowed.
    WriteTextFile(path + "/f", "x");
    chmod(path.c_str(), c.mode);
    EXPECT_EQ(AsNobody([&] { TDirReader r; return r.Open(path); }), c.error) << c.name;
  }
}

// A 1024-byte buffer holds far fewer than 3000 names, so the listing takes many batches, and no
// name may be lost or repeated between them.
TEST(DirReader, ManyEntriesThroughASmallBufferComeOnceEach) {
  TempDir tmp;
  for (int i = 0; i < 3000; ++i) WriteTextFile(tmp / ("f" + std::to_string(i)), "");
  TDirReader reader(1024);
  const auto seen = ListAll(reader, tmp.Path());
  EXPECT_EQ(seen.size(), 3000u);
  // The reader is reused for the next folder.
  mkdir((tmp / "f0x").c_str(), 0755);
  WriteTextFile(tmp / "f0x/only", "");
  EXPECT_EQ(ListAll(reader, tmp / "f0x").size(), 1u);
}

// Names already in the current batch are not delivered once their files are gone, and this does
// not count as an error.
TEST(DirReader, EntriesRemovedDuringTheListingAreSkipped) {
  TempDir tmp;
  for (int i = 0; i < 20; ++i) WriteTextFile(tmp / ("f" + std::to_string(i)), "");
  TDirReader reader;  // one batch holds all 20 names
  ASSERT_EQ(reader.Open(tmp.Path()), 0);
  TDirEntry e;
  ASSERT_TRUE(reader.Next(e));
  const std::string first(e.Name);
  for (int i = 0; i < 20; ++i)
    if ("f" + std::to_string(i) != first) unlink((tmp / ("f" + std::to_string(i))).c_str());
  int more = 0;
  while (reader.Next(e)) ++more;
  EXPECT_EQ(more, 0);
  EXPECT_EQ(reader.Error(), 0);
}

// Removing the open folder must end the listing with ENOENT rather than look like an empty folder.
TEST(DirReader, AFolderRemovedWhileOpenEndsWithAnError) {
  TempDir tmp;
  mkdir((tmp / "gone").c_str(), 0755);
  TDirReader reader;
  ASSERT_EQ(reader.Open(tmp / "gone"), 0);
  ASSERT_EQ(rmdir((tmp / "gone").c_str()), 0);
  TDirEntry e;
  EXPECT_FALSE(reader.Next(e));
  EXPECT_EQ(reader.Error(), ENOENT);
}

// The tree is built with mkdirat and openat relative to an open descriptor, because the full path
// is too long for ordinary path calls. The reader must still list it and report ENOTDIR and ENOENT
// as usual.
TEST(DirReader, FoldersDeeperThanPathMaxAreListed) {
  TempDir tmp;
  // 1,000 levels of 9-byte names: a path of 10,000 bytes.
  std::string path = tmp.Path();
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(mkdirat(fd, "deep-nest", 0755), 0);
    const int child = openat(fd, "deep-nest", O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = child;
    path += "/deep-nest";
  }
  ASSERT_EQ(close(openat(fd, "leaf", O_CREAT | O_WRONLY, 0644)), 0);
  close(fd);
  TDirReader reader;
  const auto seen = ListAll(reader, path);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.count("leaf"), 1u);
  EXPECT_EQ(reader.Open(path + "/leaf"), ENOTDIR);
  EXPECT_EQ(reader.Open(path + "/missing/x"), ENOENT);
  RemoveDeepTree(tmp / "deep-nest");
}
