// A headless run interrupted: by its stop file, by a second brindle for the same task, and
// by kill -9 in the middle of a copy followed by a new run. Each run copies a few big
// files on one copy thread; the test freezes brindle (SIGSTOP) the moment a temporary copy
// appears, so the interruption always lands in the middle of a copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ErrorStateOrdinals.h"
#include "tests/support/RunFixture.h"

namespace {

constexpr int kBigFiles = 6;  // a copy long enough to be caught even on a busy machine
constexpr size_t kBigSize = size_t(24) << 20;

// Distinct content per file and per MiB, so a file holding another's bytes or a truncated
// copy never compares equal.
std::string BigContent(int n) {
  constexpr size_t kBlock = size_t(1) << 20;
  std::string block(kBlock, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ull * uint64_t(n + 1);
  for (size_t i = 0; i + 8 <= kBlock; i += 8) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::memcpy(&block[i], &x, 8);
  }
  std::string s;
  s.reserve(kBigSize);
  for (uint64_t b = 0; s.size() < kBigSize; ++b) {
    std::memcpy(&block[0], &b, 8);
    s += block;
  }
  return s;
}

class RunInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    TRunTaskSettings settings;
    settings.ThreadNumber = 1;
    F.WriteTask(settings);
    F.Build(F.Source(), "small.txt=s;sub/also.txt=a");
    for (int n = 0; n < kBigFiles; ++n) WriteTextFile(F.Source() + "/big" + std::to_string(n), BigContent(n));
  }
  // Starts brindle and freezes it as soon as a temporary copy exists in the target.
  pid_t StartAndFreezeMidCopy() {
    const pid_t pid = F.Start();
    const bool copying = TRunFixture::WaitUntil(
        [&] { return !TRunFixture::TempCopiesBelow(F.Target()).empty() || F.Ended(pid); }, 120000);
    F.Kill(pid, SIGSTOP);
    EXPECT_TRUE(copying && !F.Ended(pid)) << "brindle never copied: " << F.Wait(pid).Err;
    // A copy system call under way when the signal came still completes: wait until the
    // frozen process's files stop changing.
    std::string before = TRunFixture::Describe(F.Target());
    for (int i = 0; i < 100; ++i) {
      usleep(50 * 1000);
      const std::string now = TRunFixture::Describe(F.Target());
      if (now == before) break;
      before = now;
    }
    return pid;
  }
  // Every file under a real name in the target is a complete copy of its source.
  void ExpectNoPartialFile(const std::string& when) {
    const std::string source = TRunFixture::Describe(F.Source());
    std::string line;
    for (std::istringstream lines(TRunFixture::Describe(F.Target())); std::getline(lines, line);) {
      if (line.find(".~$quillmere") != std::string::npos) continue;
      EXPECT_NE(("\n" + source + "\n").find("\n" + line + "\n"), std::string::npos) << when << ": " << line;
    }
  }
  TRunFixture F{BRINDLE_PATH};
};

}  // namespace

TEST_F(RunInterrupt, TheStopFileEndsTheRunAsCancelled) {
  const pid_t pid = StartAndFreezeMidCopy();
  WriteTextFile(F.StopFile(), "");
  F.Kill(pid, SIGCONT);
  const TRunResult r = F.Wait(pid);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_FALSE(PathExists(F.StopFile())) << "each stop file causes one stop";
  EXPECT_EQ(F.LastErrorState(), esUserBreaked) << r.Out << r.Err << F.LogText();
  EXPECT_TRUE(TRunFixture::TempCopiesBelow(F.Target()).empty());
  ExpectNoPartialFile("after the stop");
  // Whether the files after the one in progress were copied depends on how soon the main
  // thread sees the stop file on a busy machine; the outcome above is what counts.
}

TEST_F(RunInterrupt, ASecondBrindleForARunningTaskEndsAtOnceTouchingNothing) {
  const pid_t first = StartAndFreezeMidCopy();
  const std::string target = TRunFixture::Describe(F.Target());
  const std::string config = TRunFixture::Describe(F.ConfigDir());
  const pid_t second = F.Start();
  EXPECT_TRUE(TRunFixture::WaitUntil([&] { return F.Ended(second); }, 30000)) << "the second one waits";
  const TRunResult r2 = F.Wait(second);
  EXPECT_EQ(r2.ExitCode, 0) << r2.Err;
  EXPECT_EQ(TRunFixture::Describe(F.Target()), target);
  EXPECT_EQ(TRunFixture::Describe(F.ConfigDir()), config);
  EXPECT_FALSE(F.Ended(first));

  F.Kill(first, SIGCONT);
  const TRunResult r1 = F.Wait(first);
  EXPECT_EQ(r1.ExitCode, 0) << r1.Err;
  EXPECT_EQ(F.LastErrorState(), esNoError) << r1.Out << r1.Err << F.LogText();
  EXPECT_EQ(TRunFixture::Describe(F.Target()), TRunFixture::Describe(F.Source()));
}

TEST_F(RunInterrupt, KillMidCopyThenANewRunCompletesNormally) {
  const pid_t pid = StartAndFreezeMidCopy();
  F.Kill(pid, SIGKILL);
  EXPECT_EQ(F.Wait(pid).Signal, SIGKILL);
  ExpectNoPartialFile("after kill -9");

  const TRunResult r = F.Run();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(F.LastErrorState(), esNoError) << r.Out << r.Err << F.LogText();
  EXPECT_EQ(TRunFixture::Describe(F.Target()), TRunFixture::Describe(F.Source()));
  EXPECT_TRUE(TRunFixture::TempCopiesBelow(F.Target()).empty()) << "the crashed run's temporary copy is removed";
}

TEST_F(RunInterrupt, ASourceChangedOrDeletedDuringItsCopyIsNeverPlacedHalfWritten) {
  for (bool deleted : {false, true}) {
    if (deleted) {  // a fresh target for the second case
      std::filesystem::remove_all(F.Target());
      std::filesystem::create_directory(F.Target());
    }
    const pid_t pid = StartAndFreezeMidCopy();
    // The copy in progress (a finished one may wait for its commit beside it).
    std::string name;
    for (const std::string& temp : TRunFixture::TempCopiesBelow(F.Target()))
      if (name.empty() || std::filesystem::file_size(temp) < kBigSize)
        name = temp.substr(F.Target().size() + 1, temp.size() - F.Target().size() - 1 - std::strlen(".~$quillmere"));
    ASSERT_FALSE(name.empty());
    const std::string source = F.Source() + "/" + name;
    const std::string before = TRunFixture::Describe(F.Source());
    if (deleted)
      std::remove(source.c_str());
    else
      WriteTextFile(source, BigContent(7));  // a new version while the old one is copied
    F.Kill(pid, SIGCONT);
    const TRunResult r = F.Wait(pid);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_TRUE(TRunFixture::TempCopiesBelow(F.Target()).empty()) << deleted;
    // Whatever stands under the name is one whole version: the old one or the new one.
    std::string placed;
    for (std::istringstream lines(TRunFixture::Describe(F.Target())); std::getline(lines, placed);)
      if (placed.rfind(name + "=", 0) == 0) break;
    if (placed.rfind(name + "=", 0) == 0) {
      const std::string after = TRunFixture::Describe(F.Source());
      EXPECT_TRUE(("\n" + before + "\n").find("\n" + placed + "\n") != std::string::npos ||
                  ("\n" + after + "\n").find("\n" + placed + "\n") != std::string::npos)
          << placed;
    }
    if (deleted) WriteTextFile(source, BigContent(0));  // back for the next case
  }
}

// A crashed run's temporary copy goes even when the next run has no reason to copy that
// file again.
TEST_F(RunInterrupt, ANewRunRemovesAStaleTemporaryCopyItHasNoFileFor) {
  const pid_t pid = StartAndFreezeMidCopy();
  F.Kill(pid, SIGKILL);
  F.Wait(pid);
  // The file whose copy was cut off is deleted from the source meanwhile.
  const std::vector<std::string> stale = TRunFixture::TempCopiesBelow(F.Target());
  ASSERT_FALSE(stale.empty());
  const std::string name = stale[0].substr(F.Target().size() + 1);
  std::remove((F.Source() + "/" + name.substr(0, name.size() - std::strlen(".~$quillmere"))).c_str());

  const TRunResult r = F.Run();
  EXPECT_EQ(F.LastErrorState(), esNoError) << r.Out << r.Err << F.LogText();
  EXPECT_TRUE(TRunFixture::TempCopiesBelow(F.Target()).empty());
  EXPECT_EQ(TRunFixture::Describe(F.Target()), TRunFixture::Describe(F.Source()));
}

// Two-way: what a killed run had not copied yet must look new on the next run, never
// deleted on the side that did not receive it.
TEST_F(RunInterrupt, TwoWayAfterAKilledRunDeletesNothing) {
  TRunTaskSettings settings;
  settings.SyncMethod = 3;
  settings.ThreadNumber = 1;
  F.WriteTask(settings);
  const std::string bigs[] = {"big0", "big1", "big2"};
  for (const std::string& big : bigs) std::rename((F.Source() + "/" + big).c_str(), (F.Dir() + "/" + big).c_str());
  TRunResult r = F.Run();
  ASSERT_EQ(F.LastErrorState(), esNoError) << r.Out << r.Err << F.LogText();
  for (const std::string& big : bigs) std::rename((F.Dir() + "/" + big).c_str(), (F.Source() + "/" + big).c_str());
  const std::string source = TRunFixture::Describe(F.Source());

  const pid_t pid = StartAndFreezeMidCopy();
  F.Kill(pid, SIGKILL);
  F.Wait(pid);
  r = F.Run();
  EXPECT_EQ(F.LastErrorState(), esNoError) << r.Out << r.Err << F.LogText();
  EXPECT_EQ(TRunFixture::Describe(F.Source()), source);
  EXPECT_EQ(TRunFixture::Describe(F.Target()), source);
}
