// What the action column draws for each kind of item.
#include <gtest/gtest.h>

#include <memory>

#include "preview/PreviewCells.h"
#include "preview/PreviewImages.h"

TEST(PreviewCells, ActionImagesByActionSideAndState) {
  struct Case {
    TFileItemAction action;
    bool folder;
    TFileItemState state;
    int image;
    TActionImagePlace place;
    bool greyed;
    int second;
    TActionImagePlace secondPlace;
  } cases[] = {
      {faAddTarget, false, fsReady, piToTarget, TActionImagePlace::Right, false, -1, TActionImagePlace::None},
      {faUpdateSource, false, fsReady, piToSource, TActionImagePlace::Left, false, -1, TActionImagePlace::None},
      {faDeleteTarget, false, fsReady, piDelete, TActionImagePlace::Right, false, -1, TActionImagePlace::None},
      {faDeleteSource, false, fsReady, piDelete, TActionImagePlace::Left, false, -1, TActionImagePlace::None},
      {faConflictUpdateSource, false, fsReady, piConflict, TActionImagePlace::Center, false, piToSource, TActionImagePlace::Left},
      {faConflictUpdateTarget, false, fsSuccessfully, piConflict, TActionImagePlace::Center, true, piToTarget, TActionImagePlace::Right},
      {faConflictSkip, false, fsReady, piConflict, TActionImagePlace::Center, false, -1, TActionImagePlace::None},
      {faSkip, false, fsReady, piSkip, TActionImagePlace::Center, true, -1, TActionImagePlace::None},
      {faSkip, true, fsReady, -1, TActionImagePlace::None, false, -1, TActionImagePlace::None},
      {faAddTarget, false, fsSuccessfully, piToTarget, TActionImagePlace::Right, true, -1, TActionImagePlace::None},
      {faAddTarget, false, fsError, piCross, TActionImagePlace::Center, false, -1, TActionImagePlace::None},
  };
  for (const Case& c : cases) {
    TFileItem item;
    item.Action = c.action;
    item.SetIsDirectory(c.folder);
    item.State = c.state;
    TActionImage second;
    const TActionImage first = ActionImageOf(item, &second);
    const std::string what = std::string(FileItemActionName(c.action)) + (c.folder ? " folder" : "");
    EXPECT_EQ(first.Image, c.image) << what;
    EXPECT_EQ(first.Place, c.place) << what;
    EXPECT_EQ(first.Greyed, c.greyed) << what;
    EXPECT_EQ(second.Image, c.second) << what;
    EXPECT_EQ(second.Place, c.secondPlace) << what;
  }
}

TEST(PreviewImages, OneIconPerExtensionAndOnePerProgram) {
  TPreviewImages images;
  EXPECT_EQ(images.Count(), images.BuiltInCount());
  std::unique_ptr<TFileItem> root(TFileItem::CreateRoot(nullptr, "/src/", "/dst/"));
  root->SetIsDirectory(true);
  auto file = [&](const char* name) {
    TFileItem* f = TFileItem::Create(root.get(), name);
    f->SourceModified = 45000;
    return std::unique_ptr<TFileItem>(f);
  };
  auto a = file("a.TXT"), b = file("b.txt"), c = file("one.exe"), d = file("two.EXE"), e = file("noext");
  EXPECT_EQ(images.FileIconIndex(*a), images.FileIconIndex(*b));
  EXPECT_EQ(images.CachedKeys(), 1u);
  images.FileIconIndex(*c);
  images.FileIconIndex(*d);
  EXPECT_EQ(images.CachedKeys(), 3u) << "every program is looked up for its own path";
  const int plain = images.FileIconIndex(*e);
  EXPECT_GE(plain, 0);
  EXPECT_LT(plain, images.Count());
  images.TrimToBuiltIn();
  EXPECT_EQ(images.Count(), images.BuiltInCount());
  EXPECT_EQ(images.CachedKeys(), 0u);
}

// Window texts of names, paths and errors: invalid bytes escaped, a folder's password left out.
TEST(PreviewCells, DisplayNameShowsNoPassword) {
  EXPECT_EQ(DisplayName("sftp://user:Pa55@host/dst/a.txt"), "sftp://user@host/dst/a.txt");
  EXPECT_EQ(DisplayName("Cannot list ftp://u:Pa55@h/d: refused"), "Cannot list ftp://u@h/d: refused");
  EXPECT_EQ(DisplayName("a\xFF.txt"), "a\\xFF.txt");
}
