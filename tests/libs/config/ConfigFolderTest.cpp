/*
 * Checks the order in which ResolveConfigFolder picks the configuration folder. It takes an
 * override first, then an existing system folder, then an existing user folder, then the folder
 * named in ConfigDir.txt under the app folder. Otherwise it creates the system folder, or the user
 * folder when that cannot be made. In every case shown, the result ends in a slash and exists on
 * return, and IsFirstUse is set when the folder had to be created.
 */
#include "libs/config/ConfigFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "tests/support/TempDir.h"

TEST(ConfigFolder, ResolvesInOrder) {
  struct Case {
    const char* name;
    bool useOverride, systemExists, userExists;
    const char* configDirTxt;  // null = no ConfigDir.txt
    const char* expected;      // relative to the temp folder
    bool firstUse;
  };
  const Case cases[] = {
      {"override wins", true, true, true, nullptr, "override/", true},
      {"system", false, true, true, "listed", "system/", false},
      {"user", false, false, true, "listed", "user/", false},
      {"ConfigDir.txt, slash added", false, false, false, "listed", "listed/", false},
      {"ConfigDir.txt with CR LF", false, false, false, "listed/\r\nsecond", "listed/", false},
      {"ConfigDir.txt names nothing", false, false, false, "absent", "system/", true},
      {"created", false, false, false, nullptr, "system/", true},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // listed always exists, so a ConfigDir.txt naming it resolves there. absent names no folder,
    // so resolution falls through to creating system.
    std::filesystem::create_directories(dir / "listed");
    TConfigFolderSources s;
    if (c.useOverride) s.OverrideDir = dir / "override";
    s.SystemDir = dir / "system";
    s.UserDir = dir / "user";
    s.AppFolder = dir / "app";
    if (c.systemExists) std::filesystem::create_directories(s.SystemDir);
    if (c.userExists) std::filesystem::create_directories(s.UserDir);
    if (c.configDirTxt) {
      std::string text = c.configDirTxt;
      // The file must hold an absolute path, so the temp folder goes before the first line only,
      // e.g. "<tmp>/listed/\r\nsecond". The resolver therefore has to stop at the first line
      // break.
      const size_t cut = text.find_first_of("\r\n");
      WriteTextFile(s.AppFolder + "/ConfigDir.txt",
                    dir.Path() + "/" + text.substr(0, cut) +
                        (cut == std::string::npos ? "" : text.substr(cut)));
    }
    const TConfigFolderResult r = ResolveConfigFolder(s);
    EXPECT_EQ(r.Folder, dir.Path() + "/" + c.expected) << c.name;
    EXPECT_EQ(r.IsFirstUse, c.firstUse) << c.name;
    EXPECT_TRUE(std::filesystem::is_directory(r.Folder)) << c.name;
    EXPECT_EQ(r.Error, "") << c.name;
  }
}

TEST(ConfigFolder, FallsBackToTheUserFolderWhenTheSystemOneCannotBeMade) {
  TempDir dir;
  // A regular file here makes every path below it impossible to create.
  WriteTextFile(dir / "blocker", "a file where a folder would go");
  TConfigFolderSources s;
  s.SystemDir = dir / "blocker/quillmere";
  s.UserDir = dir / "home/.config/quillmere";
  const TConfigFolderResult r = ResolveConfigFolder(s);
  EXPECT_EQ(r.Folder, s.UserDir + "/");
  EXPECT_TRUE(r.IsFirstUse);
  EXPECT_TRUE(std::filesystem::is_directory(r.Folder));

  // With both folders under the file, neither can be made, and the failure comes back in Error.
  s.UserDir = dir / "blocker/user";
  const TConfigFolderResult none = ResolveConfigFolder(s);
  EXPECT_FALSE(none.Error.empty());
}

// Root creating the system folder for itself: private like the per-user one (the logs
// and the schedule log inside name the files of private folders).
TEST(ConfigFolder, ACreatedSystemFolderIsPrivate) {
  TempDir dir;
  TConfigFolderSources s;
  s.SystemDir = dir / "lib/quillmere";
  s.UserDir = dir / "home/.config/quillmere";
  const TConfigFolderResult r = ResolveConfigFolder(s);
  ASSERT_EQ(r.Folder, s.SystemDir + "/");
  struct stat st{};
  ASSERT_EQ(stat(s.SystemDir.c_str(), &st), 0);
  // Masking with 07777 also catches setuid, setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}
