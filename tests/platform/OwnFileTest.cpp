/*
 * Tests opening, replacing and preparing files the program owns, so that links, second hard names
 * or special files at those paths never redirect a write to another file. Appending refuses such
 * paths with distinct error codes. Whole-file replacement, in memory or streamed through
 * TReplacingWriter's Create, Write, Commit sequence, keeps an existing file's mode, makes new
 * files 0600 and replaces a link instead of writing through it.
 */
#include "platform/OwnFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/AtomicFile.h"
#include "platform/ReplacingWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/Unprivileged.h"

using namespace platform;

namespace {

// Returns the permission bits of the path itself, or 0 when lstat fails.
mode_t ModeOf(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsLink(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

TEST(OwnFile, AppendingRefusesLinksSecondNamesAndOtherKindsOfFile) {
  TempDir dir;
  WriteTextFile(dir / "victim", "precious");
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "soft").c_str()), 0);
  ASSERT_EQ(link((dir / "victim").c_str(), (dir / "hard").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  WriteTextFile(dir / "plain", "log\n");
  // A symbolic link gives ELOOP, a second hard name EMLINK, a fifo EINVAL and a missing file
  // ENOENT without creating it; only a plain single-name file opens.
  const struct {
    const char* name;
    int error;
  } cases[] = {{"soft", ELOOP}, {"hard", EMLINK}, {"fifo", EINVAL}, {"none", ENOENT}, {"plain", 0}};
  for (const auto& c : cases) {
    TFileHandle h = kInvalidFileHandle;
    EXPECT_EQ(OpenOwnFileForAppend(dir / c.name, h), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(WriteFileHandle(h, "more\n", 5), 0);
      CloseFileHandle(h);
    } else {
      // On failure the handle must be left invalid.
      EXPECT_EQ(h, kInvalidFileHandle) << c.name;
    }
  }
  EXPECT_EQ(ReadTextFile(dir / "victim"), "precious");
  EXPECT_EQ(ReadTextFile(dir / "plain"), "log\nmore\n");
  EXPECT_FALSE(PathExists(dir / "none"));
  EXPECT_NE(OwnFileErrorText(ELOOP).find("symbolic link"), std::string::npos);
}

TEST(OwnFile, ReplacementsKeepModeReplaceLinksAndStartPrivate) {
  TempDir dir;
  WriteTextFile(dir / "victim", "precious");
  chmod((dir / "victim").c_str(), 0644);
  // Both ways of replacing a whole file: in memory and streamed.
  const std::function<void(const std::string&, const std::string&)> writers[] = {
      [](const std::string& path, const std::string& text) { ASSERT_TRUE(ReplaceOwnFile(path, text)); },
      [](const std::string& path, const std::string& text) {
        TReplacingWriter w;
        ASSERT_EQ(w.Create(path), 0);
        ASSERT_EQ(w.Write(text), 0);
        ASSERT_EQ(w.Commit(), 0);
      },
  };
  // The files are recreated each round so both writers start from the same state: an existing 0640
  // file, no file, and a link to the victim.
  for (const auto& write : writers) {
    const std::string kept = dir / "kept", fresh = dir / "fresh", link = dir / "link";
    unlink(kept.c_str());
    unlink(fresh.c_str());
    unlink(link.c_str());
    WriteTextFile(kept, "old");
    chmod(kept.c_str(), 0640);
    ASSERT_EQ(symlink((dir / "victim").c_str(), link.c_str()), 0);
    write(kept, "new");
    write(fresh, "new");
    write(link, "new");
    EXPECT_EQ(ReadTextFile(kept), "new");
    EXPECT_EQ(ModeOf(kept), 0640u);
    EXPECT_EQ(ModeOf(fresh), 0600u);
    EXPECT_FALSE(IsLink(link));  // the link itself was replaced
    // The link becomes a private 0600 file of its own, while the victim keeps its content and
    // 0644.
    EXPECT_EQ(ModeOf(link), 0600u);
    EXPECT_EQ(ReadTextFile(dir / "victim"), "precious");
    EXPECT_EQ(ModeOf(dir / "victim"), 0644u);
  }
}

TEST(OwnFile, RootGivesAReplacementBackToItsOwner) {
  // Only root can give a file to another user.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own a file for another user";
  TempDir dir;
  const std::string path = dir / "users.log";
  WriteTextFile(path, "old");
  ASSERT_EQ(chown(path.c_str(), NobodyUid(), NobodyGid()), 0);
  chmod(path.c_str(), 0600);
  // The replacement must keep the previous owner, group and mode rather than take root's.
  ASSERT_TRUE(ReplaceOwnFile(path, "new"));
  struct stat st{};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, NobodyUid());
  EXPECT_EQ(st.st_gid, NobodyGid());
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(OwnFile, InPlaceRewriteRefusesALink) {
  TempDir dir;
  WriteTextFile(dir / "victim", "precious");
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "link").c_str()), 0);
  std::string error;
  // Rewriting in place refuses a link and says so in the error text.
  EXPECT_FALSE(RewriteOwnFileInPlace(dir / "link", "x", &error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_EQ(ReadTextFile(dir / "victim"), "precious");
  WriteTextFile(dir / "own", "old");
  EXPECT_TRUE(RewriteOwnFileInPlace(dir / "own", "new", &error)) << error;
  EXPECT_EQ(ReadTextFile(dir / "own"), "new");
}

TEST(OwnFile, PrepareResolvesTheFolderAndRefusesOnlyALastLink) {
  TempDir dir;
  WriteTextFile(dir / "real/keep", "");
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "via").c_str()), 0);
  std::string resolved;
  // A link above the file is the user's choice: followed, and the file made 0600.
  ASSERT_EQ(PrepareOwnFile(dir / "via/db", resolved), 0);
  char* real = realpath((dir / "real").c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  // The result is the resolved real folder plus the file name.
  EXPECT_EQ(resolved, std::string(real) + "/db");
  free(real);
  EXPECT_EQ(ModeOf(dir / "real/db"), 0600u);
  // A second preparation finds the file there.
  EXPECT_EQ(PrepareOwnFile(dir / "via/db", resolved), 0);
  WriteTextFile(dir / "victim", "precious");
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "real/linked").c_str()), 0);
  // A link as the last component is refused with ELOOP, and resolved is cleared.
  EXPECT_EQ(PrepareOwnFile(dir / "via/linked", resolved), ELOOP);
  EXPECT_EQ(resolved, "");
}
