#include "libs/compare/FileItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "libs/res/Res.h"
#include "libs/task/Task.h"

namespace {

using ItemPtr = std::unique_ptr<TFileItem>;

// A root with one child file, both owned by the test.
struct Tree {
  ItemPtr Root{TFileItem::CreateRoot(nullptr, "/src", "/dst")};
  std::vector<ItemPtr> Items;
  TFileItem* Add(TFileItem* parent, std::string_view name, bool folder = false) {
    Items.emplace_back(TFileItem::Create(parent, name));
    Items.back()->SetIsDirectory(folder);
    return Items.back().get();
  }
};

TDateTime Secs(double s) { return EncodeDateTime(2024, 5, 1, 12, 0, 0) + s / SecsPerDay; }

}  // namespace

TEST(FileItem, ActionTables) {
  struct Case {
    TFileItemAction action;
    TFileItemActionCategory category;
    TFileItemActionDirection direction;
    const char* both;
    const char* mark;
    const char* textKey;  // for a file whose times are equal
    TColor color;         // a ready, non-root file
  } cases[] = {
      {faNone, fcSkip, fdNone, "", "", "", clBlack},
      {faAddTarget, fcAdd, fdToTarget, "Add->", "->", "faAddTarget", clBlue},
      {faUpdateTarget, fcUpdate, fdToTarget, "Update->", "->", "faUpdateTarget", clGreen},
      {faDeleteTarget, fcDelete, fdToTarget, "Delete->", "->", "faDeleteTarget", clRed},
      {faAddSource, fcAdd, fdToSource, "<-Add", "<-", "faAddSource", clBlue},
      {faUpdateSource, fcUpdate, fdToSource, "<-Update", "<-", "faUpdateSource", clGreen},
      {faDeleteSource, fcDelete, fdToSource, "<-Delete", "<-", "faDeleteSource", clRed},
      {faSkip, fcSkip, fdNone, "<-Equal->", "=", "Unchanged", clGray},
      {faRenameSource, fcRename, fdToSource, "<-Rename", "<-", "faRenameSource", clBlack},
      {faRenameTarget, fcRename, fdToTarget, "Rename->", "->", "faRenameTarget", clBlack},
      {faConflictUpdateSource, fcUpdate, fdToSource, "<-Conflict, Update", "<-*",
       "faConflictUpdateSource", clGreen},
      {faConflictUpdateTarget, fcUpdate, fdToTarget, "Conflict, Update->", "*->",
       "faConflictUpdateTarget", clGreen},
      {faConflictSkip, fcSkip, fdNone, "Conflict, Skip", "*", "faConflictSkip", clGray},
      {faSkipChangedTarget, fcSkip, fdNone, "Changed, Skip->", "", "faSkipChangedTarget",
       clGreen},
      {faMoveSource, fcMove, fdNone, "", "", "", clBlack},
      {faMoveTarget, fcMove, fdNone, "", "", "", clBlack},
  };
  static_assert(std::size(cases) == FileItemActionCount);
  Tree t;
  TFileItem* f = t.Add(t.Root.get(), "a.txt");
  f->SourceModified = f->TargetModified = Secs(0);
  f->SourceSize = f->TargetSize = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(FileItemActionName(c.action));
    f->Action = c.action;
    EXPECT_EQ(f->ActionCategory(), c.category);
    EXPECT_EQ(f->ActionDirection(), c.direction);
    EXPECT_EQ(f->GetActionDesc(adtBoth), c.both);
    EXPECT_EQ(f->GetActionDesc(adtMark, true), c.mark);
    EXPECT_STREQ(f->ActionTextKey(), c.textKey);
    EXPECT_EQ(f->GetActionDesc(adtText), *c.textKey ? ResString(c.textKey) : "");
    EXPECT_EQ(f->GetActionDesc(adtText).empty(), !*c.textKey);  // every key has its text
    EXPECT_EQ(f->ActionColor(), c.color);
    // Completed items are grey, except that faNone stays black.
    f->State = fsSuccessfully;
    EXPECT_EQ(f->ActionColor(), c.action == faNone ? clBlack : clGray);
    f->State = fsReady;
    EXPECT_EQ(f->FullPath(), c.direction == fdToTarget ? "/dst/a.txt" : "/src/a.txt");
  }
  // A root folder is grey whatever its action; faNone still black.
  t.Root->Action = faAddTarget;
  EXPECT_EQ(t.Root->ActionColor(), clGray);
  t.Root->Action = faNone;
  EXPECT_EQ(t.Root->ActionColor(), clBlack);
}

TEST(FileItem, SkipTextFollowsTheComparison) {
  Tree t;
  TFileItem* f = t.Add(t.Root.get(), "f");
  f->Action = faSkip;
  f->SourceSize = f->TargetSize = 1;
  struct Case { double src, dst; const char* key; } cases[] = {
      {10, 0, "SkipSource"}, {0, 10, "SkipTarget"}, {0, 2, "Unchanged"}};
  for (const auto& c : cases) {
    f->SourceModified = Secs(c.src);
    f->TargetModified = Secs(c.dst);
    EXPECT_STREQ(f->ActionTextKey(), c.key);
  }
  TFileItem* d = t.Add(t.Root.get(), "d", true);
  d->Action = faSkip;
  d->SourceModified = 0.0;  // present in the source only: still "Unchanged" for a folder
  EXPECT_STREQ(d->ActionTextKey(), "Unchanged");
}

TEST(FileItem, InitialValuesAndDerivedFlags) {
  TFileItem item;
  EXPECT_EQ(item.ErrorMsg(), "OK");
  EXPECT_EQ(item.SourceSize, -1);
  EXPECT_EQ(item.TargetModified, -1.0);
  EXPECT_EQ(item.Action, faNone);
  EXPECT_EQ(item.State, fsReady);
  EXPECT_TRUE(item.Valid);
  EXPECT_FALSE(item.ExistsInSource());
  EXPECT_TRUE(item.UnknownState());
  EXPECT_EQ(item.ParentItem(), nullptr);
  EXPECT_EQ(item.Key(), "<>");

  // A folder in the source whose target counterpart is a file is treated as a file.
  Tree t;
  TFileItem* d = t.Add(t.Root.get(), "x", true);
  EXPECT_TRUE(d->IsDirectory());
  d->TargetSize = 5;
  EXPECT_FALSE(d->IsDirectory());
  EXPECT_TRUE(d->IsFile());
  EXPECT_TRUE(t.Root->IsRootDirectory());
  EXPECT_FALSE(d->IsRootDirectory());

  item.SetErrorMsg("disk full");
  EXPECT_EQ(item.ErrorMsg(), "disk full");
  item.SetErrorMsg("OK");
  EXPECT_EQ(item.ErrorMsg(), "OK");
  item.SetPercent(250);
  EXPECT_EQ(item.Percent(), 100);
  item.SetFailedTimes(1000);
  EXPECT_EQ(item.FailedTimes(), 127);
}

TEST(FileItem, TimeRules) {
  struct Case {
    double last, now;  // seconds
    bool samePartition;
    bool changed;
  } cases[] = {
      {0, 2, false, false},     // equal to the tolerance: no difference
      {0, 3, false, true},      // beyond it
      {0, 0.999, true, false},  // milliseconds only, even with tolerance 0
      {0, 1, true, true},
      {5, 2, false, true},  // taken absolutely
  };
  Tree t;
  TFileItem* f = t.Add(t.Root.get(), "f");
  f->SourceSize = 1;
  for (const auto& c : cases) {
    f->InSamePartition = c.samePartition;
    f->LastSourceModified = Secs(c.last);
    f->SourceModified = Secs(c.now);
    f->LastTargetModified = Secs(c.last);
    f->TargetModified = Secs(c.now);
    EXPECT_EQ(f->IsSourceChanged(), c.changed) << c.last << " " << c.now;
    EXPECT_EQ(f->IsTargetChanged(), c.changed);
  }
  // A folder never counts as changed; unknown last times do for a file.
  TFileItem* d = t.Add(t.Root.get(), "d", true);
  d->SourceModified = Secs(100);
  EXPECT_FALSE(d->IsSourceChanged());
  TFileItem* g = t.Add(t.Root.get(), "g");
  g->SourceModified = Secs(0);
  EXPECT_TRUE(g->IsSourceChanged());
}

TEST(FileItem, CompareModification) {
  struct Case {
    bool folder;
    double src, dst;  // seconds; NAN = missing on that side
    int expected;
  } cases[] = {
      {true, 0, 0, 0},       {true, 0, NAN, 1},     {true, NAN, 0, -1},
      {false, 2.9, 0.1, 0},  // milliseconds dropped first: 2 s apart
      {false, 3.1, 0, 1},    {false, 0, 3, -1},     {false, 0.5, 0.2, 0},
      {false, 10, NAN, 1},   // a file on one side compares against -1.0
      {false, NAN, 10, -1},
  };
  Tree t;
  for (const auto& c : cases) {
    TFileItem* f = t.Add(t.Root.get(), "f", c.folder);
    if (!c.folder) f->SourceSize = 1;
    f->SourceModified = std::isnan(c.src) ? -1.0 : (c.folder ? 0.0 : Secs(c.src));
    f->TargetModified = std::isnan(c.dst) ? -1.0 : (c.folder ? 0.0 : Secs(c.dst));
    EXPECT_EQ(f->CompareModification(), c.expected) << c.folder << " " << c.src << " " << c.dst;
  }
  // A conflict: both sides changed since the last run and they differ.
  TFileItem* f = t.Add(t.Root.get(), "c");
  f->SourceSize = f->TargetSize = 1;
  f->LastSourceModified = f->LastTargetModified = Secs(0);
  f->SourceModified = Secs(100);
  f->TargetModified = Secs(50);
  EXPECT_TRUE(f->IsConflict());
  f->TargetModified = Secs(100);
  EXPECT_FALSE(f->IsConflict());
}

TEST(FileItem, ItemMessage) {
  struct Case { TFileItemState state; int failed; std::string expected; } cases[] = {
      {fsReady, 0, ""},
      {fsSynchronizing, 0, "Synchronizing 42%"},
      {fsVerifing, 0, "Verifying 42%"},
      {fsVerifyError, 0, "Verification failed"},
      {fsError, 0, ""},
      {fsError, 1, "no space"},
      {fsBreaked, 0, "Cancelled at 42%"},
      {fsDriveNotPresent, 0, ""},
      {fsSuccessfully, 0, "Done 42%"},
  };
  Tree t;
  TFileItem* f = t.Add(t.Root.get(), "f");
  f->Action = faAddTarget;
  f->SetPercent(42);
  f->SetErrorMsg("no space");
  for (const auto& c : cases) {
    f->State = c.state;
    f->SetFailedTimes(c.failed);
    EXPECT_EQ(f->ItemMessage(), c.expected) << int(c.state);
  }
  // faSkip items and root folders never show a message.
  f->State = fsSuccessfully;
  f->Action = faSkip;
  EXPECT_EQ(f->ItemMessage(), "");
  t.Root->State = fsSuccessfully;
  t.Root->Action = faAddTarget;
  EXPECT_EQ(t.Root->ItemMessage(), "");
}

TEST(FileItem, ValidChildCountCountsUpToTheRoot) {
  Tree t;
  TFileItem* d = t.Add(t.Root.get(), "d", true);
  TFileItem* f = t.Add(d, "f");
  TFileItem* s = t.Add(d, "s");
  f->Action = faAddTarget;
  s->Action = faSkip;
  f->UpdateValidChildCount(1);
  s->UpdateValidChildCount(1);
  EXPECT_EQ(f->ValidChildCount, 1);
  EXPECT_EQ(d->ValidChildCount, 1);
  EXPECT_EQ(t.Root->ValidChildCount, 1);
  f->UpdateValidChildCount(-1);  // completion counts one as well
  EXPECT_EQ(d->ValidChildCount, 2);
  t.Root->Action = faAddTarget;
  t.Root->UpdateValidChildCount(1);  // a root counts nothing
  EXPECT_EQ(t.Root->ValidChildCount, 2);
}

TEST(FileItem, PathsAndKey) {
  Tree t;
  TFileItem* d = t.Add(t.Root.get(), "Dir", true);
  TFileItem* f = t.Add(d, "a.txt");
  EXPECT_EQ(f->SourceFileName(), "/src/Dir/a.txt");
  EXPECT_EQ(f->TargetFileName(), "/dst/Dir/a.txt");
  EXPECT_EQ(f->Key(), "/src/Dir/a.txt<>/dst/Dir/a.txt");
  EXPECT_EQ(f->ParentItem(), d);

  // A root folder ending with "/" gets no second delimiter.
  ItemPtr root(TFileItem::CreateRoot(nullptr, "/", "/mnt/b/"));
  ItemPtr child(TFileItem::Create(root.get(), "x", "y"));
  EXPECT_EQ(child->SourceFileName(), "/x");
  EXPECT_EQ(child->TargetFileName(), "/mnt/b/y");
  EXPECT_TRUE(root->FlagIsDirectory());

  // Hostile names travel unchanged, byte for byte.
  const std::string odd = "a|b<c>d\ne\xff\xfe.txt";
  ItemPtr o(TFileItem::Create(d, odd));
  EXPECT_EQ(o->SourceFileName(), "/src/Dir/" + odd);
  EXPECT_EQ(o->Key(), "/src/Dir/" + odd + "<>/dst/Dir/" + odd);

  // A 4,000-byte path.
  ItemPtr deep(TFileItem::Create(d, std::string(3990, 'n')));
  EXPECT_EQ(deep->SourceFileName().size(), std::string("/src/Dir/").size() + 3990);
  std::string buf = "x:";
  deep->AppendTargetFileName(buf);
  EXPECT_EQ(buf, "x:/dst/Dir/" + std::string(3990, 'n'));
}

TEST(FileItem, RenamingAfterFreezeKeepsTheIdentity) {
  Tree t;
  TFileItem* d = t.Add(t.Root.get(), "dir", true);
  TFileItem* f = t.Add(d, "a.doc");
  d->Freeze();
  f->Freeze();
  f->SetTargetFileName("/dst/dir/a.bak");
  EXPECT_EQ(f->TargetFileName(), "/dst/dir/a.bak");
  EXPECT_EQ(f->TargetName(), "a.bak");
  EXPECT_EQ(f->Key(), "/src/dir/a.doc<>/dst/dir/a.bak");
  EXPECT_EQ(f->IdentityTargetPath(), "/dst/dir/a.doc");
  // A probe listed with the old name still finds the same identity.
  ItemPtr probe(TFileItem::Create(d, "a.doc"));
  EXPECT_EQ(TFileItem::CompareIdentity(probe.get(), f), 0);

  // Renaming the folder moves its children's paths, not their identities.
  d->SetTargetFileName("/dst/DIR");
  EXPECT_EQ(f->TargetFileName(), "/dst/DIR/a.bak");
  EXPECT_EQ(f->IdentityTargetPath(), "/dst/dir/a.doc");
  // Converting back to the listed name drops the override.
  d->SetTargetFileName("/dst/dir");
  f->SetTargetFileName("/dst/dir/a.doc");
  EXPECT_EQ(f->Key(), "/src/dir/a.doc<>/dst/dir/a.doc");

  // A path that does not continue the parent's path is kept whole.
  f->SetSourceFileName("/elsewhere/z");
  EXPECT_EQ(f->SourceFileName(), "/elsewhere/z");
  EXPECT_EQ(f->IdentitySourcePath(), "/src/dir/a.doc");

  // Before freezing, setting a path sets the identity too.
  ItemPtr g(TFileItem::Create(d, "g"));
  g->SetTargetFileName("/dst/dir/G");
  EXPECT_EQ(g->IdentityTargetPath(), "/dst/dir/G");
  g->SetNames("s1", "t1");
  EXPECT_EQ(g->Key(), "/src/dir/s1<>/dst/dir/t1");
}

TEST(FileItem, IdentityOrderIsByteOrderOfThePathPair) {
  // Names chosen to trip component-wise and case-folding orders: "a" < "a.txt" < "a/b" by
  // bytes ('.' < '/'), capitals before small letters, UTF-8 lead bytes after ASCII.
  const std::vector<std::string> names = {"a",   "a.txt", "A.txt", "b",  "a b", "\xc3\xa4",
                                          "\xff", "a-1",   "",      "ab", "Z",   "a|<>"};
  std::mt19937 rng(7);
  Tree t;
  std::vector<TFileItem*> all{t.Root.get()};
  ItemPtr root2(TFileItem::CreateRoot(nullptr, "/src/a", "/other"));  // overlapping pair
  all.push_back(root2.get());
  for (int i = 0; i < 400; ++i) {
    TFileItem* parent = all[rng() % all.size()];
    const std::string& n = names[rng() % names.size()];
    TFileItem* item = t.Add(parent, n, true);
    if (rng() % 4 == 0) item->SetNames(n, names[rng() % names.size()]);
    all.push_back(item);
  }
  for (TFileItem* a : all) {
    for (int k = 0; k < 40; ++k) {
      TFileItem* b = all[rng() % all.size()];
      const auto ka = std::make_pair(a->IdentitySourcePath(), a->IdentityTargetPath());
      const auto kb = std::make_pair(b->IdentitySourcePath(), b->IdentityTargetPath());
      const int expected = ka < kb ? -1 : (kb < ka ? 1 : 0);
      const int got = TFileItem::CompareIdentity(a, b);
      ASSERT_EQ((got > 0) - (got < 0), expected) << a->Key() << " vs " << b->Key();
    }
  }
  // Deeper than the chain's fixed part: 100 nested folders.
  TFileItem* deep = t.Root.get();
  for (int i = 0; i < 100; ++i) deep = t.Add(deep, "d", true);
  ItemPtr leafA(TFileItem::Create(deep, "a")), leafB(TFileItem::Create(deep->ParentItem(), "e"));
  EXPECT_LT(TFileItem::CompareIdentity(leafA.get(), leafB.get()), 0);  // ".../d/a" < ".../e"
  EXPECT_EQ(leafA->SourceFileName().size(), std::string("/src").size() + 100 * 2 + 2);
  // Case is never folded: A.txt and a.txt are two items.
  ItemPtr upper(TFileItem::Create(t.Root.get(), "A.txt"));
  ItemPtr lower(TFileItem::Create(t.Root.get(), "a.txt"));
  EXPECT_LT(TFileItem::CompareIdentity(upper.get(), lower.get()), 0);
}

TEST(FileItem, TaskSettingsReachEveryItem) {
  TTask task;
  task.TimeAccuracy = 5;
  ItemPtr root(TFileItem::CreateRoot(&task, "/src", "sftp://me@host:22/backup"));
  ItemPtr dir(TFileItem::Create(root.get(), "d"));
  ItemPtr f(TFileItem::Create(dir.get(), "a.txt"));
  EXPECT_EQ(f->Task(), &task);
  f->SourceSize = 1;
  f->LastSourceModified = Secs(0);
  f->SourceModified = Secs(5);
  EXPECT_EQ(f->TimeTolerance(), 5);
  EXPECT_FALSE(f->IsSourceChanged());
  f->SourceModified = Secs(6);
  EXPECT_TRUE(f->IsSourceChanged());

  // The server path form applies only when the task targets a server.
  f->Action = faAddTarget;
  EXPECT_EQ(f->FullPath(), "sftp://me@host:22/backup/d/a.txt");
  task.UseServer = true;
  EXPECT_EQ(f->TargetFile(), "/backup/d/a.txt");
  EXPECT_EQ(f->FullPath(), "/backup/d/a.txt");
  EXPECT_EQ(f->SourceFile(), "/src/d/a.txt");  // a local path stays as it is
  EXPECT_EQ(root->TargetFile(), "/backup");
}
