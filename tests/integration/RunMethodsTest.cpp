// The real brindle synchronising two temp folders headlessly: each method on a first run
// and on a later run with changes on both sides, and the comparison rules.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ErrorStateOrdinals.h"
#include "tests/support/RunFixture.h"

namespace {

// Times of the fixtures (Unix seconds): the later, the newer.
const std::string T0 = "@1700000000", T1 = "@1700010000", T2 = "@1700020000";

void RunOnce(TRunFixture& f, const std::string& what) {
  const TRunResult r = f.Run();
  EXPECT_EQ(r.ExitCode, 0) << what << "\n" << r.Err;
  EXPECT_EQ(f.LastErrorState(), esNoError) << what << "\n" << r.Out << r.Err << f.LogText();
  EXPECT_TRUE(TRunFixture::TempCopiesBelow(f.Source()).empty()) << what;
  EXPECT_TRUE(TRunFixture::TempCopiesBelow(f.Target()).empty()) << what;
}

}  // namespace

TEST(RunMethods, FirstRunAndALaterRunWithChangesOnBothSides) {
  struct Case {
    const char* name;
    int method;
    const char* firstSource;  // both trees after the first run
    const char* firstTarget;
    const char* laterSource;  // both trees after the later run
    const char* laterTarget;
  } cases[] = {
      {"update", 0,
       "a.txt=A;both.txt=src-new;sub/;sub/b.txt=B",
       "a.txt=A;both.txt=src-new;d.txt=D;sub/;sub/b.txt=B",
       "a.txt=A2;both.txt=src-new;new.txt=N;sub/",
       "a.txt=A2;both.txt=src-new;d.txt=D;dnew.txt=DN;new.txt=N;sub/;sub/b.txt=B"},
      {"update and delete", 1,
       "a.txt=A;both.txt=src-new;sub/;sub/b.txt=B",
       "a.txt=A;both.txt=src-new;sub/;sub/b.txt=B",
       "a.txt=A2;both.txt=src-new;new.txt=N;sub/",
       "a.txt=A2;both.txt=src-new;new.txt=N;sub/"},
      {"exact copy", 2,
       "a.txt=A;both.txt=src-new;sub/;sub/b.txt=B",
       "a.txt=A;both.txt=src-new;sub/;sub/b.txt=B",
       "a.txt=A2;both.txt=src-new;new.txt=N;sub/",
       "a.txt=A2;both.txt=src-new;new.txt=N;sub/"},
      {"two-way", 3,
       "a.txt=A;both.txt=src-new;d.txt=D;sub/;sub/b.txt=B",
       "a.txt=A;both.txt=src-new;d.txt=D;sub/;sub/b.txt=B",
       "a.txt=A2;d.txt=D;dnew.txt=DN;new.txt=N;sub/",
       "a.txt=A2;d.txt=D;dnew.txt=DN;new.txt=N;sub/"},
      {"two-way without deletions", 4,
       "a.txt=A;both.txt=src-new;d.txt=D;sub/;sub/b.txt=B",
       "a.txt=A;both.txt=src-new;d.txt=D;sub/;sub/b.txt=B",
       "a.txt=A2;both.txt=src-new;d.txt=D;dnew.txt=DN;new.txt=N;sub/;sub/b.txt=B",
       "a.txt=A2;both.txt=src-new;d.txt=D;dnew.txt=DN;new.txt=N;sub/;sub/b.txt=B"},
  };
  for (const Case& c : cases) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.SyncMethod = c.method;
    f.WriteTask(settings);
    f.Build(f.Source(), "a.txt" + T0 + "=A;sub/b.txt" + T0 + "=B;both.txt" + T1 + "=src-new");
    f.Build(f.Target(), "both.txt" + T0 + "=dst-old;d.txt" + T0 + "=D");
    RunOnce(f, std::string(c.name) + ", first run");
    EXPECT_EQ(TRunFixture::Describe(f.Source()), Lines(c.firstSource)) << c.name;
    EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines(c.firstTarget)) << c.name;

    // Changes on both sides: a file changed, one deleted and one added in the source; one
    // added and one deleted in the target.
    f.Build(f.Source(), "a.txt" + T2 + "=A2;new.txt" + T2 + "=N");
    std::remove((f.Source() + "/sub/b.txt").c_str());
    f.Build(f.Target(), "dnew.txt" + T2 + "=DN");
    std::remove((f.Target() + "/both.txt").c_str());
    RunOnce(f, std::string(c.name) + ", later run");
    EXPECT_EQ(TRunFixture::Describe(f.Source()), Lines(c.laterSource)) << c.name;
    EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines(c.laterTarget)) << c.name;
  }
}

TEST(RunMethods, ComparisonRulesWithVerification) {
  struct Case {
    const char* name;
    int rule;
    const char* target;  // the target after the run
  } cases[] = {
      // x: same size, different content, source newer; y: same content, target newer;
      // z: same time, different size.
      {"file time", 0, "x.txt=abc;y.txt=same;z.txt=1"},
      {"file size", 1, "x.txt=xyz;y.txt=same;z.txt=12345"},
      {"checksum", 2, "x.txt=abc;y.txt=same;z.txt=12345"},
  };
  for (const Case& c : cases) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.ComparisonRule = c.rule;
    settings.Verification = true;
    f.WriteTask(settings);
    f.Build(f.Source(), "x.txt" + T1 + "=abc;y.txt" + T0 + "=same;z.txt" + T0 + "=12345");
    f.Build(f.Target(), "x.txt" + T0 + "=xyz;y.txt" + T1 + "=same;z.txt" + T0 + "=1");
    RunOnce(f, c.name);
    EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines(c.target)) << c.name;
    EXPECT_EQ(TRunFixture::Describe(f.Source()), Lines("x.txt=abc;y.txt=same;z.txt=12345")) << c.name;
  }
}
