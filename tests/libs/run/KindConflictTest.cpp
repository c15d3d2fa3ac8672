#include "libs/run/KindConflict.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "libs/compare/FileItem.h"
#include "tests/support/FixtureTree.h"
#include "tests/support/RunFixture.h"
#include "tests/support/TempDir.h"

namespace {

// src/ and dst/ with a pair "name" whose sides differ in kind (the folder in the source when
// folderInSource), planned with `action`.
struct TPair {
  TempDir Tmp;
  std::string Src = Tmp / "src", Dst = Tmp / "dst";
  std::unique_ptr<TFileItem> Root{TFileItem::CreateRoot(nullptr, Src, Dst)};
  std::unique_ptr<TFileItem> Folder;  // the parent of the pair, when it has one
  std::unique_ptr<TFileItem> Item;

  TPair(const std::string& parent, const std::string& name, bool folderInSource, TFileItemAction action) {
    mkdir(Src.c_str(), 0755);
    mkdir(Dst.c_str(), 0755);
    TFileItem* under = Root.get();
    if (!parent.empty()) {
      Folder.reset(TFileItem::Create(Root.get(), parent));
      Folder->SetIsDirectory(true);
      under = Folder.get();
    }
    Item.reset(TFileItem::Create(under, name));
    Item->SetIsDirectory(folderInSource);
    Item->SetKindsDiffer(true);
    Item->Action = action;
  }
};

}  // namespace

TEST(KindConflict, TheLoserIsSetAsideWholeUnderTheConflictCopyName) {
  {
    TPair p("", "x", true, faConflictUpdateTarget);  // the source's folder wins
    BuildTree(p.Src, "x/in=1");
    BuildTree(p.Dst, "x=file");
    EXPECT_EQ(SetAsideKindConflictLoser(*p.Item, false), "");
    EXPECT_EQ(TRunFixture::Describe(p.Dst), "x (Conflict-Target)=file");
    EXPECT_EQ(TRunFixture::Describe(p.Src), Lines("x/;x/in=1"));
  }
  {
    TPair p("", "x", true, faConflictUpdateSource);  // the target's file wins
    BuildTree(p.Src, "x/in=1; x/deeper/y=2");
    BuildTree(p.Dst, "x=file");
    EXPECT_EQ(SetAsideKindConflictLoser(*p.Item, false), "");
    EXPECT_EQ(TRunFixture::Describe(p.Src),
              Lines("x (Conflict-Source)/;x (Conflict-Source)/deeper/;x (Conflict-Source)/deeper/y=2;"
                    "x (Conflict-Source)/in=1"));
  }
}

TEST(KindConflict, NothingIsOverwrittenOrMovedOutOfTheRoot) {
  {
    // The conflict-copy name is taken: the loser stays, the failure is said.
    TPair p("", "x", true, faConflictUpdateTarget);
    BuildTree(p.Dst, "x=file; x (Conflict-Target)=older");
    const std::string error = SetAsideKindConflictLoser(*p.Item, false);
    EXPECT_NE(error.find(p.Dst + "/x"), std::string::npos) << error;
    EXPECT_EQ(TRunFixture::Describe(p.Dst), Lines("x (Conflict-Target)=older;x=file"));
  }
  {
    // Gone since the listing: nothing to keep, nothing to fail.
    TPair p("", "x", true, faConflictUpdateTarget);
    BuildTree(p.Dst, "other=1");
    EXPECT_EQ(SetAsideKindConflictLoser(*p.Item, false), "");
  }
  {
    // The folder of the pair was swapped for a link to a folder outside the root.
    TPair p("sub", "x", true, faConflictUpdateTarget);
    BuildTree(p.Tmp / "outside", "x=precious");
    ASSERT_EQ(symlink((p.Tmp / "outside").c_str(), (p.Dst + "/sub").c_str()), 0);
    EXPECT_NE(SetAsideKindConflictLoser(*p.Item, false), "");
    EXPECT_EQ(TRunFixture::Describe(p.Tmp / "outside"), "x=precious");
  }
}
