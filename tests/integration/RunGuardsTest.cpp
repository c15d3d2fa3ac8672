// Guards against losing a whole tree, through the real brindle: a root that was emptied
// or whose disk was unmounted, folders of one task that overlap, entries the filters
// keep out inside a folder that is to be deleted, a configuration folder without room
// for the run's record, and a synchronisation method this version does not know.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ErrorStateOrdinals.h"
#include "tests/support/RunFixture.h"
#include "tests/support/SmallFileSystem.h"

namespace fs = std::filesystem;

namespace {

void EmptyFolder(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

bool Mentions(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

}  // namespace

TEST(RunGuards, AnEmptiedRootStopsTheRunUntilItHoldsSomethingAgain) {
  struct Case {
    const char* name;
    int method;
    bool emptySource;  // else the target is emptied
    int result;        // of the run after emptying
  } cases[] = {
      {"exact copy, source emptied", 2, true, esSourceFolderEmpty},
      {"update and delete, source emptied", 1, true, esSourceFolderEmpty},
      {"two-way, source emptied", 3, true, esSourceFolderEmpty},
      {"two-way, target emptied", 3, false, esTargetFolderEmpty},
      // Methods that delete nothing on the strength of an empty side run as before.
      {"update, source emptied", 0, true, esNoError},
      {"two-way without deletions, target emptied", 4, false, esNoError},
  };
  const std::string tree = "a.txt@1700000000=A;sub/b.txt@1700000000=B";
  for (const Case& c : cases) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.SyncMethod = c.method;
    f.WriteTask(settings);
    f.Build(f.Source(), tree);
    TRunResult r = f.Run();
    ASSERT_EQ(f.LastErrorState(), esNoError) << c.name << "\n" << r.Out << r.Err << f.LogText();
    const std::string emptied = c.emptySource ? f.Source() : f.Target();
    const std::string other = c.emptySource ? f.Target() : f.Source();
    EmptyFolder(emptied);
    r = f.Run();
    EXPECT_EQ(r.ExitCode, 0) << c.name << "\n" << r.Err;
    EXPECT_EQ(f.LastErrorState(), c.result) << c.name << "\n" << r.Out << r.Err << f.LogText();
    if (c.result == esNoError) continue;
    EXPECT_EQ(TRunFixture::Describe(other), Lines("a.txt=A;sub/;sub/b.txt=B")) << c.name << "\n" << f.LogText();
    EXPECT_TRUE(Mentions(f.LogText(), "was its disk unmounted")) << c.name << "\n" << f.LogText();
    EXPECT_TRUE(Mentions(f.LogText(), emptied)) << c.name << "\n" << f.LogText();
    // A refused run keeps the record: the next one is refused as well.
    f.Run();
    EXPECT_EQ(f.LastErrorState(), c.result) << c.name;
    EXPECT_EQ(TRunFixture::Describe(other), Lines("a.txt=A;sub/;sub/b.txt=B")) << c.name;
    // Emptying on purpose: one placeholder left in the folder lets the deletion through.
    f.Build(emptied, ".keep");
    r = f.Run();
    EXPECT_EQ(f.LastErrorState(), esNoError) << c.name << "\n" << r.Out << r.Err << f.LogText();
    EXPECT_EQ(TRunFixture::Describe(other), ".keep=") << c.name << "\n" << f.LogText();
  }
}

TEST(RunGuards, AnUnmountedOrSwappedDiskUnderTheSourceStopsTheRun) {
  TRunFixture f(BRINDLE_PATH);
  const std::string disk = f.Dir() + "/disk";
  auto mounted = std::make_unique<TSmallFileSystem>(disk, 4 << 20);
  ASSERT_TRUE(mounted->Mounted());
  TRunTaskSettings settings;
  settings.SyncMethod = 2;
  settings.FolderPairs = {{disk, f.Target()}};
  f.WriteTask(settings);
  f.Build(disk, "photo.jpg=P;album/x.jpg=X");
  TRunResult r = f.Run();
  ASSERT_EQ(f.LastErrorState(), esNoError) << r.Out << r.Err << f.LogText();
  const std::string copied = TRunFixture::Describe(f.Target());
  ASSERT_EQ(copied, Lines("album/;album/x.jpg=X;photo.jpg=P"));

  // The disk is pulled out: its mount point is an empty folder.
  mounted->Unmount();
  r = f.Run();
  EXPECT_EQ(f.LastErrorState(), esSourceFolderEmpty) << r.Out << r.Err << f.LogText();
  EXPECT_EQ(TRunFixture::Describe(f.Target()), copied);

  // Something was written into the bare mount point meanwhile: another file system.
  f.Build(disk, "stray.txt=S");
  r = f.Run();
  EXPECT_EQ(f.LastErrorState(), esSourceFolderEmpty) << r.Out << r.Err << f.LogText();
  EXPECT_TRUE(Mentions(f.LogText(), "another file system")) << f.LogText();
  EXPECT_EQ(TRunFixture::Describe(f.Target()), copied);

  // The disk is back: the run goes on as usual.
  fs::remove(disk + "/stray.txt");
  mounted = std::make_unique<TSmallFileSystem>(disk, 4 << 20);
  ASSERT_TRUE(mounted->Mounted());
  f.Build(disk, "photo.jpg=P;album/x.jpg=X;new.jpg=N");
  r = f.Run();
  EXPECT_EQ(f.LastErrorState(), esNoError) << r.Out << r.Err << f.LogText();
  EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines("album/;album/x.jpg=X;new.jpg=N;photo.jpg=P"));
}

TEST(RunGuards, AFirstRunIsNotGuarded) {
  // Nothing is recorded before a first run: an empty target of a two-way task is filled.
  TRunFixture f(BRINDLE_PATH);
  TRunTaskSettings settings;
  settings.SyncMethod = 3;
  f.WriteTask(settings);
  f.Build(f.Source(), "a.txt=A");
  const TRunResult r = f.Run();
  EXPECT_EQ(f.LastErrorState(), esNoError) << r.Out << r.Err << f.LogText();
  EXPECT_EQ(TRunFixture::Describe(f.Target()), "a.txt=A");
}

TEST(RunGuards, OverlappingFoldersAreRefusedBeforeListing) {
  struct Case {
    const char* name;
    int method;
    std::vector<std::pair<std::string, std::string>> pairs;  // below the work folder
    const char* tree;                                        // the work folder
    std::vector<std::string> extra;                          // task-file lines ("%W" = the work folder)
    bool refused;
    const char* after = nullptr;  // the work folder after two runs, when allowed
    bool excludeHidden = false;
  } cases[] = {
      {"source inside its target, update and delete", 1, {{"t/s", "t"}}, "t/s/a.txt=A;t/old.txt=O", {}, true, nullptr},
      {"source inside its target, exact copy", 2, {{"t/s", "t"}}, "t/s/a.txt=A;t/old.txt=O", {}, true, nullptr},
      {"target inside its source", 0, {{"s", "s/copy"}}, "s/a.txt=A", {}, true, nullptr},
      {"source and target the same folder", 1, {{"s", "s"}}, "s/a.txt=A", {}, true, nullptr},
      {"the same folder through a link", 2, {{"s", "l"}}, "s/a.txt=A;l->s", {}, true, nullptr},
      {"targets overlap across pairs", 1, {{"s1", "t"}, {"s2", "t/sub"}}, "s1/a=1;s2/b=2;t/x=X", {}, true, nullptr},
      {"a source inside another pair's target", 0, {{"s", "t"}, {"t/in", "u"}}, "s/a=1;t/in/b=2", {}, true, nullptr},
      {"two-way sources overlap across pairs", 3, {{"s", "t1"}, {"s/sub", "t2"}}, "s/sub/a=1", {}, true, nullptr},
      // The filters keep the inner folder out of the listing: harmless, allowed.
      {"target inside its source, excluded there", 0, {{"s", "s/backup"}}, "s/a.txt=A",
       {"Exclusion0=%W/s/backup"}, false, "s/;s/a.txt=A;s/backup/;s/backup/a.txt=A"},
      {"target inside its source, a hidden folder with hidden files excluded", 2, {{"s", "s/.mirror"}},
       "s/a.txt=A", {}, false, "s/;s/.mirror/;s/.mirror/a.txt=A;s/a.txt=A", true},
      {"one-way pairs sharing a source", 0, {{"s", "t1"}, {"s", "t2"}}, "s/a.txt=A", {}, false,
       "s/;s/a.txt=A;t1/;t1/a.txt=A;t2/;t2/a.txt=A"},
      {"the same pair twice", 1, {{"s", "t"}, {"s", "t"}}, "s/a.txt=A", {}, false, "s/;s/a.txt=A;t/;t/a.txt=A"},
  };
  for (const Case& c : cases) {
    TRunFixture f(BRINDLE_PATH);
    const std::string work = f.Dir() + "/w";
    TRunTaskSettings settings;
    settings.SyncMethod = c.method;
    settings.ExcludeHidden = c.excludeHidden;
    for (const auto& [source, target] : c.pairs) settings.FolderPairs.emplace_back(work + "/" + source, work + "/" + target);
    for (std::string line : c.extra) {
      if (const size_t at = line.find("%W"); at != std::string::npos) line.replace(at, 2, work);
      settings.ExtraLines.push_back(line);
    }
    f.WriteTask(settings);
    f.Build(work, c.tree);
    const std::string before = TRunFixture::Describe(work);
    TRunResult r = f.Run();
    EXPECT_EQ(r.ExitCode, 0) << c.name << "\n" << r.Err;
    if (c.refused) {
      EXPECT_EQ(f.LastErrorState(), esSettingErrorFoldersOverlap) << c.name << "\n" << r.Out << r.Err << f.LogText();
      EXPECT_EQ(TRunFixture::Describe(work), before) << c.name << "\n" << f.LogText();
      // The report names both folders.
      size_t named = 0;
      for (const auto& [source, target] : c.pairs)
        named += Mentions(f.LogText(), work + "/" + source) + Mentions(f.LogText(), work + "/" + target);
      EXPECT_GE(named, 2u) << c.name << "\n" << f.LogText();
      continue;
    }
    EXPECT_EQ(f.LastErrorState(), esNoError) << c.name << "\n" << r.Out << r.Err << f.LogText();
    r = f.Run();  // a copy inside its source must not copy itself into itself
    EXPECT_EQ(f.LastErrorState(), esNoError) << c.name << "\n" << r.Out << r.Err << f.LogText();
    EXPECT_EQ(TRunFixture::Describe(work), Lines(c.after)) << c.name;
  }
}

TEST(RunGuards, EntriesKeptOutOfTheListingKeepTheTargetOnlyFolderThatHoldsThem) {
  for (int method : {1, 2}) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.SyncMethod = method;
    settings.ExcludeHidden = true;
    settings.ExtraLines = {"Exclusion0=*.bak"};
    f.WriteTask(settings);
    f.Build(f.Source(), "a.txt=A");
    f.Build(f.Target(),
            ".root-hidden=H;root.bak=B;"             // at the root: kept already
            "old/.hidden=H;old/x.bak=B;old/plain.txt=P;old/sub/p.txt=P;"  // kept with what it holds
            "deep/er/.h=H;deep/er/gone.txt=G;"      // an excluded entry two levels down
            "fifo/pipe|;fifo/f.txt=F;"              // a special file is never deleted
            "gone/f.txt=F;gone/sub/g.txt=G");       // nothing excluded: deleted whole
    const TRunResult r = f.Run();
    EXPECT_EQ(r.ExitCode, 0) << method << "\n" << r.Err;
    EXPECT_EQ(TRunFixture::Describe(f.Target()),
              Lines(".root-hidden=H;a.txt=A;deep/;deep/er/;deep/er/.h=H;fifo/;fifo/pipe|;"
                    "old/;old/.hidden=H;old/x.bak=B;root.bak=B"))
        << method << "\n" << r.Out << r.Err << f.LogText();
    EXPECT_EQ(TRunFixture::Describe(f.Source()), "a.txt=A") << method;
  }
}

TEST(RunGuards, AFolderTheRunCannotReadKeepsTheTargetOnlyFolderAroundIt) {
  // Run by an unprivileged user: the target-only folder holds a sub-folder it may not
  // list. What it can see goes item by item; the folders around the unknown stay.
  TRunFixture f(BRINDLE_PATH);
  TRunTaskSettings settings;
  settings.SyncMethod = 1;
  f.WriteTask(settings);
  f.Build(f.Source(), "a.txt=A");
  f.Build(f.Target(), "old/plain.txt=P;old/locked/secret.txt=S");
  f.PrepareForNobody();
  TRunFixture::GiveToNobody(f.Source());
  TRunFixture::GiveToNobody(f.Target());
  ASSERT_EQ(lchown((f.Target() + "/old/locked").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod((f.Target() + "/old/locked").c_str(), 0700), 0);
  const TRunResult r = f.Run(true);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(f.LastErrorState(), esNoError) << r.Out << r.Err << f.LogText();
  EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines("a.txt=A;old/;old/locked/;old/locked/secret.txt=S"))
      << f.LogText();
}

TEST(RunGuards, AFullConfigurationFolderFailsTheOutcomeInsteadOfShowingTheLastOne) {
  TRunFixture f(BRINDLE_PATH);
  TSmallFileSystem config(f.ConfigDir(), 1 << 20);
  ASSERT_TRUE(config.Mounted());
  f.WriteTask({});
  f.Build(f.Source(), "a.txt=A");
  TRunResult r = f.Run();
  ASSERT_EQ(f.LastErrorState(), esNoError) << r.Out << r.Err << f.LogText();

  // Fill the configuration folder's disk to the last byte.
  const std::string filler = f.ConfigDir() + "/filler";
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  while (write(fd, block.data(), 1) > 0) {
  }
  close(fd);

  f.Build(f.Source(), "b.txt=B");
  r = f.Run();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines("a.txt=A;b.txt=B"));
  // The record says this run could not be recorded, not that the last one succeeded.
  EXPECT_EQ(f.LastErrorState(), esRunRecordNotSaved) << r.Out << r.Err << f.LogText();
  EXPECT_TRUE(Mentions(f.LogText(), "No space left on device")) << f.LogText();
  EXPECT_TRUE(Mentions(f.LogText(), "could not be written")) << f.LogText();

  // Room again: the next run records normally.
  fs::remove(filler);
  r = f.Run();
  EXPECT_EQ(f.LastErrorState(), esNoError) << r.Out << r.Err << f.LogText();
}

TEST(RunGuards, SyncMethodValuesNoMethodHasPlanNothingAndSaySo) {
  for (const char* value : {"5", "9", "-1", "text"}) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.SyncMethodText = value;
    f.WriteTask(settings);
    f.Build(f.Source(), "new.txt=N");
    f.Build(f.Target(), "only-here.txt=O");
    const TRunResult r = f.Run();
    EXPECT_EQ(r.ExitCode, 0) << value << "\n" << r.Err;
    EXPECT_EQ(f.LastErrorState(), esNoError) << value << "\n" << r.Out << r.Err << f.LogText();
    EXPECT_EQ(TRunFixture::Describe(f.Target()), "only-here.txt=O") << value << "\n" << f.LogText();
    EXPECT_TRUE(Mentions(f.LogText(), std::string("\"") + value + "\" is not one this version knows"))
        << value << "\n" << f.LogText();
  }
}
