// Files a run cannot read or write, run by an unprivileged user (root passes every
// permission check): the item fails with a clear message, the others are synchronised,
// the outcome says some files failed, and nothing is half-written. A read-only file in a
// writable folder is replaced; a link in the target never leads a write out of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "tests/support/ErrorStateOrdinals.h"
#include "tests/support/RunFixture.h"

namespace {

void ToRoot(const std::string& path, mode_t mode) {
  ASSERT_EQ(lchown(path.c_str(), 0, 0), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

}  // namespace

TEST(RunFaults, UnreadableAndUnwritableItemsFailAloneWithAClearMessage) {
  struct Case {
    const char* name;
    const char* source;
    const char* target;
    std::function<void(TRunFixture&)> lockDown;  // after the trees are given to "nobody"
    const char* targetAfter;
    int result;
    const char* logText;  // in the log when set
  } cases[] = {
      {"destination folder not writable", "ro/f.txt=F;ok.txt=OK", "ro/",
       [](TRunFixture& f) { ToRoot(f.Target() + "/ro", 0755); },
       "ok.txt=OK;ro/", esFilesFailed, "Permission denied"},
      {"file without read permission", "secret.txt=S;ok.txt=OK", "",
       [](TRunFixture& f) { ToRoot(f.Source() + "/secret.txt", 0600); },
       "ok.txt=OK", esFilesFailed, "Permission denied"},
      {"read-only destination file", "ro.txt@1700010000=new", "ro.txt@1700000000=old",
       [](TRunFixture& f) { ToRoot(f.Target() + "/ro.txt", 0444); },
       "ro.txt=new", esNoError, nullptr},
      {"a link in the target leading out of it", "sub/f.txt=F;ok.txt=OK", "sub->../outside",
       [](TRunFixture& f) { f.Build(f.Dir() + "/outside", "keep.txt=K"); TRunFixture::GiveToNobody(f.Dir() + "/outside"); },
       "ok.txt=OK;sub->../outside", -1, nullptr},
  };
  struct TwoWayCase {
    const char* name;
    const char* source;
    const char* target;
  } twoWay[] = {
      {"two-way, a link in the source leading out of it", "sub->../outside;ok.txt=OK", "sub/f.txt=F"},
      {"two-way, a link in the target leading out of it", "sub/f.txt=F", "sub->../outside;ok.txt=OK"},
  };
  for (const TwoWayCase& c : twoWay) {
    TRunFixture f(BRINDLE_PATH);
    TRunTaskSettings settings;
    settings.SyncMethod = 3;
    f.WriteTask(settings);
    f.Build(f.Source(), c.source);
    f.Build(f.Target(), c.target);
    f.Build(f.Dir() + "/outside", "keep.txt=K");
    const TRunResult r = f.Run();
    EXPECT_EQ(r.ExitCode, 0) << c.name << "\n" << r.Err;
    EXPECT_EQ(TRunFixture::Describe(f.Dir() + "/outside"), "keep.txt=K") << c.name << "\n" << f.LogText();
    EXPECT_NE(TRunFixture::Describe(f.Source()).find("ok.txt=OK"), std::string::npos) << c.name;
    EXPECT_NE(TRunFixture::Describe(f.Target()).find("ok.txt=OK"), std::string::npos) << c.name;
  }
  for (const Case& c : cases) {
    TRunFixture f(BRINDLE_PATH);
    f.WriteTask({});
    f.Build(f.Source(), c.source);
    f.Build(f.Target(), c.target);
    f.PrepareForNobody();
    TRunFixture::GiveToNobody(f.Source());
    TRunFixture::GiveToNobody(f.Target());
    c.lockDown(f);
    const TRunResult r = f.Run(true);
    EXPECT_EQ(r.ExitCode, 0) << c.name << "\n" << r.Err;
    EXPECT_EQ(TRunFixture::Describe(f.Target()), Lines(c.targetAfter)) << c.name << "\n" << r.Out << r.Err;
    if (c.result >= 0) {
      EXPECT_EQ(f.LastErrorState(), c.result) << c.name << "\n" << f.LogText();
    }
    if (c.logText) {
      EXPECT_NE(f.LogText().find(c.logText), std::string::npos) << c.name << "\n" << f.LogText();
    }
    EXPECT_TRUE(TRunFixture::TempCopiesBelow(f.Source()).empty()) << c.name;
    EXPECT_EQ(TRunFixture::Describe(f.Dir() + "/outside"), std::string(c.target).find("outside") != std::string::npos ? "keep.txt=K" : "")
        << c.name;
  }
}
