// Headless runs over awkward input: folders that are gone, a stop file left from an
// earlier run, a folder where a file must go, names Linux allows but Windows never did,
// links, thread counts out of range, several folder pairs and a full disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/ErrorStateOrdinals.h"
#include "tests/support/FixtureTree.h"
#include "tests/support/RunFixture.h"
#include "tests/support/SmallFileSystem.h"

namespace fs = std::filesystem;

// Each case gets a fresh fixture and trees, optionally a first run that records a synchronisation,
// then its `before` step, one more run and checks on both trees, the error state and the stop
// file.
TEST(RunInput, FoldersGoneStopFilesAndOddTrees) {
  struct Case {
    const char* name;
    int method;
    const char* source;
    const char* target;
    std::function<void(TRunFixture&)> before;  // after a first run when `twice`
    bool twice;                                 // a first run establishes a synchronisation
    const char* sourceAfter;
    const char* targetAfter;
    int result;  // -1: not checked
  } cases[] = {
      {"source folder missing, update and delete", 1, "", "keep.txt=K",
       [](TRunFixture& f) { fs::remove_all(f.Source()); }, false, "", "keep.txt=K", esSourceFolderNotExists},
      {"two-way, target folder gone after a synchronisation", 3, "a.txt=A;sub/b.txt=B", "",
       [](TRunFixture& f) { fs::remove_all(f.Target()); }, true, "a.txt=A;sub/;sub/b.txt=B", "",
       esTargetFolderNotExists},
      {"two-way without deletions, target folder gone", 4, "a.txt=A", "",
       [](TRunFixture& f) { fs::remove_all(f.Target()); }, true, "a.txt=A", "a.txt=A", esNoError},
      {"a stop file left from an earlier run", 0, "a.txt=A", "",
       [](TRunFixture& f) { WriteTextFile(f.StopFile(), ""); }, false, "a.txt=A", "a.txt=A", esNoError},
      {"a folder where a file must go", 2, "x=file;y.txt=Y", "x/inner.txt=I", nullptr, false, "x=file;y.txt=Y",
       "x/;x/inner.txt=I;y.txt=Y", -1},
      {"names Windows never allowed", 3, "a|b.txt=1;c<d>.txt=2;tab\there.txt=3;\xff\xfe.bin=4;%41.txt=5", "q?.txt=6",
       nullptr, true, "%41.txt=5;a|b.txt=1;c<d>.txt=2;q?.txt=6;tab\there.txt=3;\xff\xfe.bin=4",
       "%41.txt=5;a|b.txt=1;c<d>.txt=2;q?.txt=6;tab\there.txt=3;\xff\xfe.bin=4", esNoError},
      {"links: to a file as its content, to a folder and dangling not at all", 0,
       "f.txt=F;lf->f.txt;ld->sub;sub/s.txt=S;dangling->nowhere", "", nullptr, false,
       "dangling->nowhere;f.txt=F;ld->sub;lf->f.txt;sub/;sub/s.txt=S", "f.txt=F;lf=F;sub/;sub/s.txt=S", -1},
  };
  for (const Case& c : cases) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.SyncMethod = c.method;
    f.WriteTask(settings);
    f.Build(f.Source(), c.source);
    f.Build(f.Target(), c.target);
    // Only the two-way cases and the odd-names case set `twice`; their first run must succeed so
    // the second one sees a recorded synchronisation rather than a first run.
    if (c.twice) {
      const TRunResult first = f.Run();
      ASSERT_EQ(f.LastErrorState(), esNoError) << c.name << "\n" << first.Out << first.Err << f.LogText();
    }
    // `before` is null where nothing changes between building and running, so it is tested before
    // the call.
    if (c.before) c.before(f);
    const TRunResult r = f.Run();
    EXPECT_EQ(r.ExitCode, 0) << c.name << "\n" << r.Err;
    // A result of -1 marks the folder-in-the-way and links cases, where only the trees are
    // compared.
    if (c.result >= 0) {
      EXPECT_EQ(f.LastErrorState(), c.result) << c.name << "\n" << r.Out << r.Err << f.LogText();
    }
    EXPECT_EQ(TRunFixture::Describe(f.Source()), Lines(c.sourceAfter)) << c.name;
    EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines(c.targetAfter)) << c.name;
    // Whether or not a case planted one, no stop file may be left behind once the run ends.
    EXPECT_FALSE(PathExists(f.StopFile())) << c.name;
    // Only the odd-names case reaches this check, as it is the one case with both `twice` and
    // esNoError.
    if (c.twice && c.result == esNoError) {
      // Synchronised pairs, whatever their names, are recognised: the next run does nothing.
      f.Run();
      // A third run over already synchronised pairs is expected to write no "[OK]" entry to the
      // log.
      EXPECT_EQ(f.LogText().find("[OK]"), std::string::npos) << c.name << "\n" << f.LogText();
    }
  }
}

TEST(RunInput, ThreadNumbersOutOfRangeAndSeveralFolderPairs) {
  std::string many;
  // Forty files spread over four folders by i % 4, so i = 5 adds "d1/f5=5;".
  for (int i = 0; i < 40; ++i) many += "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + "=" + std::to_string(i) + ";";
  // Zero and -3 lie below any usable thread count and 1000 far above it; every value must still
  // end without error.
  for (int threads : {0, -3, 1, 1000}) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.ThreadNumber = threads;
    // The second pair's target is named "2" rather than "two", so the check below shows each pair
    // lands in its own target.
    settings.FolderPairs = {{f.Source() + "/one", f.Target() + "/one"}, {f.Source() + "/two", f.Target() + "/2"}};
    f.WriteTask(settings);
    f.Build(f.Source() + "/one", many);
    f.Build(f.Source() + "/two", "t.txt=T");
    const TRunResult r = f.Run();
    EXPECT_EQ(r.ExitCode, 0) << threads << "\n" << r.Err;
    EXPECT_EQ(f.LastErrorState(), esNoError) << threads << "\n" << r.Out << r.Err << f.LogText();
    EXPECT_EQ(TRunFixture::Describe(f.Target() + "/one"), TRunFixture::Describe(f.Source() + "/one")) << threads;
    EXPECT_EQ(TRunFixture::Describe(f.Target() + "/2"), "t.txt=T") << threads;
  }
}

TEST(RunInput, AFullDiskFailsTheFilesThatDoNotFitAndLeavesNoPartialFile) {
  TRunFixture f(BRINDLE_PATH);
  // The target is a 2 MiB file system, so the 3 MiB source file written below cannot fit.
  TSmallFileSystem small(f.Target(), 2 << 20);
  ASSERT_TRUE(small.Mounted());
  TRunTaskSettings settings;
  settings.ThreadNumber = 1;
  f.WriteTask(settings);
  // The old timestamp makes the source's "big" newer, so the run tries to replace it.
  f.Build(f.Target(), "big@1700000000=old content");
  f.Build(f.Source(), "small.txt=S");
  WriteTextFile(f.Source() + "/big", std::string(3 << 20, 'b'));  // newer, and larger than the disk
  const TRunResult r = f.Run();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(f.LastErrorState(), esFilesFailed) << r.Out << r.Err << f.LogText();
  EXPECT_NE(f.LogText().find("No space left on device"), std::string::npos) << f.LogText();
  // The failed replacement leaves the old "big" whole and no partial file, while small.txt is
  // still copied.
  EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines("big=old content;small.txt=S"));
}
