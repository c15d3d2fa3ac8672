// The real brindle synchronising two temp folders headlessly: each method on a first run
// and on a later run with changes on both sides, and the comparison rules.
#include <gtest/gtest.h>

#include <string>

#include "tests/integration/MethodCases.h"
#include "tests/support/ErrorStateOrdinals.h"
#include "tests/support/RunFixture.h"

namespace {

const std::string T0 = kT0, T1 = kT1, T2 = kT2;

void RunOnce(TRunFixture& f, const std::string& what) {
  const TRunResult r = f.Run();
  EXPECT_EQ(r.ExitCode, 0) << what << "\n" << r.Err;
  EXPECT_EQ(f.LastErrorState(), esNoError) << what << "\n" << r.Out << r.Err << f.LogText();
  EXPECT_TRUE(TRunFixture::TempCopiesBelow(f.Source()).empty()) << what;
  EXPECT_TRUE(TRunFixture::TempCopiesBelow(f.Target()).empty()) << what;
}

}  // namespace

TEST(RunMethods, FirstRunAndALaterRunWithChangesOnBothSides) {
  for (const TMethodCase& c : kMethodCases) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.SyncMethod = c.method;
    f.WriteTask(settings);
    f.Build(f.Source(), kFirstSourceTree);
    f.Build(f.Target(), kFirstTargetTree);
    RunOnce(f, std::string(c.name) + ", first run");
    EXPECT_EQ(TRunFixture::Describe(f.Source()), Lines(c.firstSource)) << c.name;
    EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines(c.firstTarget)) << c.name;

    // Changes on both sides: a file changed, one deleted and one added in the source; one
    // added and one deleted in the target.
    f.Build(f.Source(), kLaterSourceChanges);
    std::remove((f.Source() + "/sub/b.txt").c_str());
    f.Build(f.Target(), kLaterTargetChanges);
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
