/*
 * Tests MoveToTrash against the freedesktop trash layout: each entry goes into files/, with a
 * matching .trashinfo in info/. The trash is either the home trash under XDG_DATA_HOME or a .Trash
 * folder at the top of another file system. Restore does what a file manager would, reading the
 * percent-escaped Path and moving the entry back, so each test proves the trashed item can be
 * recovered. TSmallFileSystem gives a separately mounted file system, and RunAsNobody runs code as
 * an unprivileged user.
 */
#include "platform/Trash.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

using namespace platform;

namespace {

// Sets an environment variable for one scope and, on destruction, restores the previous value or
// unsets it if there was none.
class TEnvVar {
 public:
  TEnvVar(const char* name, const std::string& value) : FName(name) {
    const char* old = std::getenv(name);
    FHad = old != nullptr;
    if (old) FOld = old;
    setenv(name, value.c_str(), 1);
  }
  ~TEnvVar() {
    if (FHad) setenv(FName, FOld.c_str(), 1);
    else unsetenv(FName);
  }

 private:
  const char* FName;
  bool FHad;
  std::string FOld;
};

std::string ValueOf(const std::string& info, const std::string& key) {
  // The leading newline means only keys at the start of a later line match, never the header line.
  // For a 4-letter key such as Path, the value starts 6 characters past the match, and a missing
  // final newline makes substr take the rest.
  size_t p = info.find("\n" + key + "=");
  if (p == std::string::npos) return "";
  p += key.size() + 2;
  return info.substr(p, info.find('\n', p) - p);
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A % followed by fewer than two characters is copied as it is; otherwise the two hex digits
    // become one byte, so %20 becomes a space.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// What a desktop file manager does to restore an entry: read its .trashinfo and move it back.
void Restore(const std::string& trash, const std::string& entry, const std::string& top) {
  std::string info = ReadTextFile(trash + "/info/" + entry + ".trashinfo");
  ASSERT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
  std::string path = Unescape(ValueOf(info, "Path"));
  // Paths on other file systems are stored relative to their top folder, so they are joined to it.
  if (path[0] != '/') path = top + "/" + path;
  ASSERT_EQ(rename((trash + "/files/" + entry).c_str(), path.c_str()), 0) << path;
  unlink((trash + "/info/" + entry + ".trashinfo").c_str());
}

}  // namespace

TEST(Trash, HomeTrashIsRestorable) {
  TempDir tmp;
  TEnvVar data("XDG_DATA_HOME", tmp / "data");
  EXPECT_EQ(HomeTrashFolder(), tmp / "data/Trash");
  const std::string name = "report 100%.txt";
  WriteTextFile(tmp / ("docs/" + name), "first");
  std::string as;
  TFileOpError e = MoveToTrash(tmp / ("docs/" + name), &as);
  ASSERT_FALSE(e.Failed()) << e.Describe();
  EXPECT_EQ(as, tmp / ("data/Trash/files/" + name));
  EXPECT_FALSE(PathExists(tmp / ("docs/" + name)));
  std::string info = ReadTextFile(tmp / ("data/Trash/info/" + name + ".trashinfo"));
  EXPECT_EQ(ValueOf(info, "Path"), TrashInfoEscape(tmp / ("docs/" + name)));
  EXPECT_NE(ValueOf(info, "Path").find("report%20100%25.txt"), std::string::npos);
  // 19 characters with a T at index 10: a date and a time of day with no zone.
  EXPECT_EQ(ValueOf(info, "DeletionDate").size(), 19u);
  EXPECT_EQ(ValueOf(info, "DeletionDate")[10], 'T');

  // The same name again gets an entry of its own; a folder goes with its contents.
  WriteTextFile(tmp / ("docs/" + name), "second");
  ASSERT_FALSE(MoveToTrash(tmp / ("docs/" + name), &as).Failed());
  EXPECT_EQ(as, tmp / ("data/Trash/files/" + name + ".2"));
  WriteTextFile(tmp / "docs/sub/inner.txt", "inner");
  ASSERT_FALSE(MoveToTrash(tmp / "docs/sub").Failed());
  EXPECT_EQ(ReadTextFile(tmp / "data/Trash/files/sub/inner.txt"), "inner");

  // The entry keeps the original name, so the first copy comes back, not the one with .2 appended.
  Restore(tmp / "data/Trash", name, "");
  EXPECT_EQ(ReadTextFile(tmp / ("docs/" + name)), "first");
  Restore(tmp / "data/Trash", "sub", "");
  EXPECT_EQ(ReadTextFile(tmp / "docs/sub/inner.txt"), "inner");

  EXPECT_FALSE(MoveToTrash(tmp / "docs/never-was").Failed()) << "already gone is success";
}

TEST(Trash, OtherFileSystemsUseTheirTopFolder) {
  TempDir tmp;
  TEnvVar data("XDG_DATA_HOME", tmp / "data");
  TSmallFileSystem disk(tmp / "disk", 4 << 20);
  ASSERT_TRUE(disk.Mounted());
  WriteTextFile(tmp / "disk/dir/a.txt", "on the disk");
  std::string uid = std::to_string(getuid());
  std::string as;
  ASSERT_FALSE(MoveToTrash(tmp / "disk/dir/a.txt", &as).Failed());
  std::string trash = tmp / ("disk/.Trash-" + uid);
  EXPECT_EQ(as, trash + "/files/a.txt");
  // On this file system the info Path is relative to the mount top, dir/a.txt, not absolute.
  EXPECT_EQ(ValueOf(ReadTextFile(trash + "/info/a.txt.trashinfo"), "Path"), "dir/a.txt");
  struct stat st {};
  ASSERT_EQ(stat(trash.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  Restore(trash, "a.txt", tmp / "disk");
  EXPECT_EQ(ReadTextFile(tmp / "disk/dir/a.txt"), "on the disk");

  // An administrator's sticky .Trash takes precedence; a link named .Trash is ignored.
  ASSERT_EQ(symlink((tmp / "data").c_str(), (tmp / "disk/.Trash").c_str()), 0);
  ASSERT_FALSE(MoveToTrash(tmp / "disk/dir/a.txt", &as).Failed());
  EXPECT_EQ(as, trash + "/files/a.txt");
  Restore(trash, "a.txt", tmp / "disk");
  unlink((tmp / "disk/.Trash").c_str());
  // A real directory with the sticky bit and mode 1777. chmod repeats the mode because mkdir's
  // mode is reduced by the umask.
  mkdir((tmp / "disk/.Trash").c_str(), 01777);
  chmod((tmp / "disk/.Trash").c_str(), 01777);
  ASSERT_FALSE(MoveToTrash(tmp / "disk/dir/a.txt", &as).Failed());
  // With a usable shared .Trash, the entry goes into a subfolder named after the uid.
  EXPECT_EQ(as, tmp / ("disk/.Trash/" + uid + "/files/a.txt"));
}

TEST(Trash, LinksAreTrashedNotTheirTargets) {
  TempDir tmp;
  TEnvVar data("XDG_DATA_HOME", tmp / "data");
  WriteTextFile(tmp / "target.txt", "keep");
  ASSERT_EQ(symlink((tmp / "target.txt").c_str(), (tmp / "link").c_str()), 0);
  ASSERT_FALSE(MoveToTrash(tmp / "link").Failed());
  EXPECT_FALSE(PathExists(tmp / "link"));
  EXPECT_EQ(ReadTextFile(tmp / "target.txt"), "keep");
  struct stat st {};
  // lstat examines the link itself rather than its target.
  ASSERT_EQ(lstat((tmp / "data/Trash/files/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(Trash, NoUsableTrashKeepsTheFile) {
  TempDir tmp;
  TSmallFileSystem disk(tmp / "disk", 1 << 20);
  ASSERT_TRUE(disk.Mounted());
  // The temporary folder is opened so the unprivileged user can reach paths under it.
  OpenForOthers(tmp.Path());
  mkdir((tmp / "disk/shared").c_str(), 0777);
  chmod((tmp / "disk/shared").c_str(), 0777);
  int rc = RunAsNobody([&] {
    setenv("XDG_DATA_HOME", (tmp / "nobody-data").c_str(), 1);  // not creatable, other file system anyway
    WriteTextFile(tmp / "disk/shared/mine.txt", "mine");
    TFileOpError e = MoveToTrash(tmp / "disk/shared/mine.txt");
    // Codes 1 and 2 tell an unexpected outcome of the move apart from a file that lost its
    // content.
    if (!e.Failed() || e.Reason != frNoTrash) return 1;
    return ReadTextFile(tmp / "disk/shared/mine.txt") == "mine" ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
}
