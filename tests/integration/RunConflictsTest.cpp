// Files changed on both sides since the last synchronisation, under each conflict option:
// what each side holds afterwards, and the conflict copy that keeps the replaced version.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ErrorStateOrdinals.h"
#include "tests/support/RunFixture.h"

// Each case starts from a fresh fixture and runs twice: the first run puts base in the target,
// then both sides change c.txt with the target's time newer (1700030000 against 1700020000), so
// the second run meets a conflict under the case's method and option.
TEST(RunConflicts, EachOptionDecidesWhichVersionWinsAndAutomaticKeepsTheOther) {
  // The expected trees are written as ';'-separated entries, which Lines turns into the line form
  // that Describe returns.
  struct Case {
    const char* name;
    int method;
    int option;
    const char* source;  // the trees after the run with the conflict
    const char* target;
  } cases[] = {
      // The target's change is the newer one.
      {"two-way, skip", 3, 0, "c.txt=src-change", "c.txt=dst-change"},
      {"two-way, copy to source", 3, 1, "c.txt=dst-change", "c.txt=dst-change"},
      {"two-way, copy to target", 3, 2, "c.txt=src-change", "c.txt=src-change"},
      {"two-way, overwrite older", 3, 3, "c.txt=dst-change", "c.txt=dst-change"},
      {"two-way, automatic", 3, 4, "c.txt (Conflict-Source)=src-change;c.txt=dst-change", "c.txt=dst-change"},
      {"update, automatic", 0, 4, "c.txt=src-change", "c.txt (Conflict-Target)=dst-change;c.txt=src-change"},
      {"update, skip", 0, 0, "c.txt=src-change", "c.txt=dst-change"},
  };
  for (const Case& c : cases) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.SyncMethod = c.method;
    settings.ConflictOption = c.option;
    f.WriteTask(settings);
    f.Build(f.Source(), "c.txt@1700000000=base");
    TRunResult r = f.Run();
    // If the target does not hold base after the first run, the second run sees no shared starting
    // point and the conflict expectations would test nothing.
    ASSERT_EQ(TRunFixture::Describe(f.Target()), "c.txt=base") << c.name << "\n" << r.Out << r.Err;

    f.Build(f.Source(), "c.txt@1700020000=src-change");
    f.Build(f.Target(), "c.txt@1700030000=dst-change");
    r = f.Run();
    EXPECT_EQ(r.ExitCode, 0) << c.name;
    EXPECT_EQ(f.LastErrorState(), esNoError) << c.name << "\n" << r.Out << r.Err << f.LogText();
    EXPECT_EQ(TRunFixture::Describe(f.Source()), Lines(c.source)) << c.name;
    EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines(c.target)) << c.name;
  }
}

// With update and automatic, each round replaces c.txt in the target with the source's version and
// keeps the target's version as the conflict copy; after round 2 only one copy exists, holding
// dst2.
TEST(RunConflicts, ASecondConflictReplacesTheConflictCopy) {
  TRunFixture f(BRINDLE_PATH);
  TRunTaskSettings settings;
  settings.SyncMethod = 0;
  settings.ConflictOption = 4;
  f.WriteTask(settings);
  f.Build(f.Source(), "c.txt@1700000000=base");
  f.Run();
  for (int round = 1; round <= 2; ++round) {
    const std::string n = std::to_string(round);
    // For round 1 this gives source 1700010000 and target 1700015000, so the target's change is
    // the newer one in every round.
    f.Build(f.Source(), "c.txt@17000" + n + "0000=src" + n);
    f.Build(f.Target(), "c.txt@17000" + n + "5000=dst" + n);
    f.Run();
    EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines("c.txt (Conflict-Target)=dst" + n + ";c.txt=src" + n)) << round;
  }
}
