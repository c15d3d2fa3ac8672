/*
 * Tests the confined file operations. OpenFolderBeneath opens or creates a folder only below a
 * given root and never through a symbolic link, RemovePathBeneath and CheckParentBeneath apply the
 * same rules, and CopyToTempCopy writes through an opened TFolderHandle. A failure comes back as a
 * TFileOpError whose Code is an errno and whose Reason tells apart a link in the path, a path
 * leaving the root and a plain system error. The tests build their tree from kTree and check that
 * nothing appears outside the root.
 */
#include "platform/FolderBeneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/LocalFileOps.h"
#include "tests/support/FixtureTree.h"
#include "tests/support/TempDir.h"

using namespace platform;

namespace {

// root/ holds the synchronised tree; outside/ must never be written.
const char* const kTree =
    "root/a/b/;root/file.txt=x;root/linkout->../outside;root/a/linkin->..;"
    "outside/keep.txt=keep;realroot/sub/;rootlink->realroot";

// lstat does not follow links, so a link to a folder is not taken for a folder.
bool IsDirAt(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Only the root may be reached through a link; any link below it fails with ELOOP, even one
// pointing back inside. A '..' leaving the root and a sibling whose name merely starts with the
// root's name fail with EXDEV. A file in the way gives ENOTDIR. With create set, missing folders
// are made, a missing root included, and every error text contains the full path.
TEST(FolderBeneath, OpensAndCreatesOnlyBelowTheRootWithoutLinks) {
  struct Case {
    const char* what;
    const char* root;
    const char* folder;
    bool create;
    int code;               // 0 = opened
    TFileOpReason reason;
    const char* created;    // a folder that exists afterwards, or null
  } cases[] = {
      {"the root itself", "root", "root", false, 0, frSystem, nullptr},
      {"an existing folder", "root", "root/a/b", false, 0, frSystem, nullptr},
      {"missing, created", "root", "root/a/new/deeper", true, 0, frSystem, "root/a/new/deeper"},
      {"missing root, created", "fresh/r", "fresh/r/x", true, 0, frSystem, "fresh/r/x"},
      {"missing, not created", "root", "root/none", false, ENOENT, frSystem, nullptr},
      {"a root reached through a link", "rootlink", "rootlink/sub/n", true, 0, frSystem, "realroot/sub/n"},
      {"a link out of the root on the way", "root", "root/linkout/evil", true, ELOOP, frLinkInPath, nullptr},
      {"a link as the folder itself", "root", "root/linkout", true, ELOOP, frLinkInPath, nullptr},
      {"a link that stays inside", "root", "root/a/linkin/a", false, ELOOP, frLinkInPath, nullptr},
      {"a file in the way", "root", "root/file.txt/x", true, ENOTDIR, frSystem, nullptr},
      {"dot-dot", "root", "root/a/../../outside", true, EXDEV, frOutsideRoot, nullptr},
      {"a sibling with the root's name as prefix", "root", "rootx/a", true, EXDEV, frOutsideRoot, nullptr},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh tree, so folders one case creates cannot affect the next.
    TempDir tmp;
    BuildTree(tmp.Path(), kTree);
    TFolderHandle h;
    TFileOpError e = OpenFolderBeneath(tmp / c.root, tmp / c.folder, c.create, &h);
    EXPECT_EQ(e.Code, c.code) << c.what << ": " << e.Describe();
    EXPECT_EQ(e.Reason, c.reason) << c.what;
    EXPECT_EQ(h.IsOpen(), c.code == 0) << c.what;
    if (c.code != 0) {
      EXPECT_NE(e.Describe().find(tmp.Path()), std::string::npos) << "names the path: " << c.what;
    }
    if (c.created) {
      EXPECT_TRUE(IsDirAt(tmp / c.created)) << c.what;
    }
    // Whatever the case did, neither the folder outside nor the 'rootx' sibling may have been
    // created.
    EXPECT_FALSE(PathExists(tmp / "outside/evil")) << c.what;
    EXPECT_FALSE(PathExists(tmp / "rootx")) << c.what;
  }
}

TEST(FolderBeneath, CopyAndRemovalStayInsideTheRoot) {
  TempDir tmp;
  BuildTree(tmp.Path(), std::string(kTree) + ";src.txt=new;root/a/b/old.txt=old;root/a/gone/;root/a/tree/x/y.txt=y");
  const std::string root = tmp / "root";

  // A link in the path fails the removal; the file it leads to stays.
  EXPECT_EQ(RemovePathBeneath(root, root + "/linkout/keep.txt").Reason, frLinkInPath);
  EXPECT_EQ(ReadTextFile(tmp / "outside/keep.txt"), "keep");
  // A link itself is removed, never what it leads to.
  EXPECT_FALSE(RemovePathBeneath(root, root + "/linkout").Failed());
  EXPECT_FALSE(PathExists(root + "/linkout"));
  EXPECT_EQ(ReadTextFile(tmp / "outside/keep.txt"), "keep");
  EXPECT_FALSE(RemovePathBeneath(root, root + "/a/b/old.txt").Failed());
  EXPECT_FALSE(PathExists(root + "/a/b/old.txt"));
  EXPECT_FALSE(RemovePathBeneath(root, root + "/a/tree").Failed());
  EXPECT_FALSE(PathExists(root + "/a/tree"));
  EXPECT_FALSE(RemovePathBeneath(root, root + "/a/gone/none/x").Failed()) << "parent gone: gone";
  EXPECT_EQ(RemovePathBeneath(root, root).Reason, frOutsideRoot) << "the root itself is never removed";
  EXPECT_EQ(RemovePathBeneath(root, tmp / "outside/keep.txt").Reason, frOutsideRoot);
  EXPECT_EQ(CheckParentBeneath(root, root + "/a/linkin/x").Reason, frLinkInPath);
  EXPECT_FALSE(CheckParentBeneath(root, root + "/a/b/x").Failed());

  // The folder is swapped for a link after it was opened: the copy still lands in the
  // folder that was opened, nothing is written where the link leads.
  TFolderHandle folder;
  ASSERT_FALSE(OpenFolderBeneath(root, root + "/a/b", false, &folder).Failed());
  ASSERT_EQ(rename((root + "/a/b").c_str(), (root + "/a/moved").c_str()), 0);
  ASSERT_EQ(symlink((tmp / "outside").c_str(), (root + "/a/b").c_str()), 0);
  TCopiedFile copied;
  // The copy is written through the handle, so its temporary copy appears in 'moved' and not in
  // 'outside'.
  TFileOpError e = CopyToTempCopy(tmp / "src.txt", root + "/a/b/keep.txt", {}, &copied, &folder);
  ASSERT_FALSE(e.Failed()) << e.Describe();
  EXPECT_EQ(ReadTextFile(TempCopyName(root + "/a/moved/keep.txt")), "new");
  EXPECT_FALSE(PathExists(TempCopyName(tmp / "outside/keep.txt")));
  EXPECT_EQ(ReadTextFile(tmp / "outside/keep.txt"), "keep");
  // StillAtPath compares the opened folder with what the path names now. It turns false once the
  // path is a link, and false again when a different folder takes the name.
  EXPECT_FALSE(folder.StillAtPath()) << "the path is a link now";
  TFolderHandle again;
  ASSERT_FALSE(OpenFolderBeneath(root, root + "/a/moved", false, &again).Failed());
  EXPECT_TRUE(again.StillAtPath());
  ASSERT_EQ(rename((root + "/a/moved").c_str(), (root + "/a/moved2").c_str()), 0);
  ASSERT_EQ(mkdir((root + "/a/moved").c_str(), 0755), 0);
  EXPECT_FALSE(again.StillAtPath()) << "another folder of that name";
  // A folder handle that is not the destination's parent is refused.
  EXPECT_EQ(CopyToTempCopy(tmp / "src.txt", root + "/other/f", {}, &copied, &folder).Reason, frOutsideRoot);
}
