/*
 * Checks the trace singleton TDebug against a temporary config folder. Tracing switches on only
 * when the named file already exists under config/Debug. Writes from several threads each become
 * one time-stamped line appended after the file's existing content, and a failed Save reports an
 * error text. SetUp points TConfig at a folder of its own for each test, and TearDown frees both
 * singletons so the next test starts from fresh instances.
 */
#include "libs/config/Debug.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "libs/base/StrUtils.h"
#include "libs/config/Config.h"
#include "tests/support/TempDir.h"

namespace {

class TDebugTrace : public ::testing::Test {
 protected:
  // The override makes config/Debug resolve inside this test's temporary directory, so no trace
  // file lands in a real config folder.
  void SetUp() override {
    TConfigFolderSources s;
    s.OverrideDir = FDir / "config";
    TConfig::GetInstance()->SetConfigFolderSources(s);
  }
  void TearDown() override {
    TDebug::FreeInstance();
    TConfig::FreeInstance();
  }
  TempDir FDir;
};

// A trace line is a 19-character time stamp, one space, then the text, so its length is 20 plus
// the text: a 16-character text needs a 36-character line.
bool LooksLikeTraceLine(const std::string& line, const std::string& text) {
  TDateTime dt = 0;
  return line.size() == 20 + text.size() && TryTextToDateTime(line.substr(0, 19), dt) &&
         line.substr(19) == " " + text;
}

}  // namespace

TEST_F(TDebugTrace, OffUnlessTheTraceFileExists) {
  TDebug* d = TDebug::GetInstance();
  // A file that does not exist, an empty name and a name that climbs out of the Debug folder all
  // leave debug mode off.
  for (const char* name : {"debug.txt", "", "../config.ini"}) {
    d->SetDebugFile(name);
    EXPECT_FALSE(d->DebugMode()) << name;
  }
  DebugWrite("nothing happens");
  EXPECT_TRUE(d->Lines().empty());
  // With debug mode off, DebugWrite takes no line and creates no file.
  EXPECT_FALSE(PathExists(FDir / "config/Debug/debug.txt"));
}

TEST_F(TDebugTrace, AppendsTimeStampedLinesFromManyThreads) {
  const std::string file = FDir / "config/Debug/debug.txt";
  // The file's existing content must survive; new trace lines go after it.
  WriteTextFile(file, "earlier line\r\n");
  TDebug* d = TDebug::GetInstance();
  d->SetDebugFile("debug.txt");
  ASSERT_TRUE(d->DebugMode());
  EXPECT_EQ(d->DebugFile(), "debug.txt");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) DebugWrite("thread " + std::to_string(t) + " step");
    });
  for (auto& th : threads) th.join();
  const std::vector<std::string> lines = SplitString(ReadTextFile(file), "\n");
  // 4 threads times 25 writes; no write may be lost or merged into another line.
  ASSERT_EQ(lines.size(), 1u + 100u + 1u);  // the old line, 100 new ones, the final newline
  EXPECT_EQ(lines[0], "earlier line");
  for (size_t i = 1; i <= 100; ++i)
    EXPECT_TRUE(LooksLikeTraceLine(lines[i], lines[i].substr(20))) << lines[i];
  EXPECT_TRUE(LooksLikeTraceLine(lines[1], lines[1].substr(20)));
  EXPECT_EQ(lines[1].substr(20, 7), "thread ");
}

TEST_F(TDebugTrace, SaveReportsAFileThatCannotBeWritten) {
  const std::string file = FDir / "config/Debug/debug.txt";
  WriteTextFile(file, "");
  TDebug* d = TDebug::GetInstance();
  d->SetDebugFile("debug.txt");
  ASSERT_TRUE(d->DebugMode());
  // Debug mode was already decided, so Write still takes the line, but Save can no longer create
  // the file.
  std::filesystem::remove_all(FDir / "config/Debug");
  d->Write("line");
  std::string error;
  EXPECT_FALSE(d->Save(&error));
  EXPECT_FALSE(error.empty());
}
