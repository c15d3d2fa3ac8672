// The real brindle process: command line, dispatch on "type", and the promise that a run
// with its own configuration folder creates nothing anywhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Every file and folder below `root`, relative, sorted.
std::vector<std::string> TreeOf(const std::string& root) {
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root))
    entries.push_back(fs::relative(e.path(), root).string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

class BrindleEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"home", "run", "cwd", "tmp"}) fs::create_directory(FDir / d);
  }
  // brindle in a private world: config, home, runtime and temp folders inside FDir.
  TProcessResult Brindle(const std::vector<std::string>& args) {
    std::vector<std::string> argv{BRINDLE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<std::string> env{
        "HOME=" + (FDir / "home"), "XDG_RUNTIME_DIR=" + (FDir / "run"), "TMPDIR=" + (FDir / "tmp"),
        "LANG=C", "QUILLMERE_CONFIG_DIR=" + (FDir / "x")};
    return RunProcess(argv, env, FDir / "cwd");
  }
  TempDir FDir;
};

}  // namespace

TEST_F(BrindleEntry, HeadlessRunCreatesNothingOutsideItsConfigFolder) {
  const bool systemFolderBefore = fs::exists("/var/lib/quillmere");
  const TProcessResult r = Brindle({"/type=1", "/id=7"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("task file:            " + (FDir / "x/Task Groups/0007.task")),
            std::string::npos)
      << r.Out;
  EXPECT_NE(r.Out.find("task file not found"), std::string::npos) << r.Out;
  EXPECT_EQ(TreeOf(FDir.Path()),
            (std::vector<std::string>{"cwd", "home", "run", "tmp", "x", "x/Task Groups"}));
  EXPECT_EQ(fs::exists("/var/lib/quillmere"), systemFolderBefore);
}

TEST_F(BrindleEntry, HeadlessRunReportsTheTaskAndSwitches) {
  WriteTextFile(FDir / "x/Task Groups/0001.task",
                "[0001]\nName=Sample documents\nSyncMethod=1\nSourceFolder0=/data/docs\n"
                "TargetFolder0=/backup/docs\nSourceFolder1=/data/mail\nTargetFolder1=/backup/mail\n");
  WriteTextFile(FDir / "x/Debug/debug.txt", "");
  const TProcessResult r =
      Brindle({"/TYPE=1", "/id=0001", "/mode=2", "/apphandle=1234", "/debug=TRUE", "/type=0"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  for (const char* expected : {"task name:            Sample documents",
                               "method:               Update and delete",
                               "folder pair 1:        /data/docs -> /backup/docs",
                               "folder pair 2:        /data/mail -> /backup/mail",
                               "running mode:         Command Line",
                               "controller window:    1234", "debug trace:          on"})
    EXPECT_NE(r.Out.find(expected), std::string::npos) << expected << "\n" << r.Out;
  EXPECT_NE(ReadTextFile(FDir / "x/Debug/debug.txt").find("headless run requested for task 0001"),
            std::string::npos);
}

TEST_F(BrindleEntry, BadInputGivesAClearMessageAndExitCodeZero) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* configIni;  // null = none
    const char* expectedOut;
    const char* expectedErr;
  };
  const Case cases[] = {
      {"no switches", {}, nullptr, "preview window is not available yet", ""},
      {"type not a number", {"/type=abc", "/id=7"}, nullptr, "preview window is not available yet",
       ""},
      {"malformed pieces", {"/=5", "/", "/type"}, nullptr, "preview window is not available yet",
       ""},
      {"id escaping the task folder", {"/type=1", "/id=../../etc/passwd"}, nullptr, "",
       "is not a task identifier"},
      {"no id", {"/type=1"}, nullptr, "", "is not a task identifier"},
      {"LastTaskID not a number", {"/type=1", "/id=7"}, "[General]\nLastTaskID=seven\nViewType=x\n",
       "task file not found", "LastTaskID \"seven\" is not a number"},
      {"mode out of range", {"/type=1", "/id=7", "/mode=300"}, nullptr, "unknown mode 44", ""},
  };
  for (const Case& c : cases) {
    if (c.configIni) WriteTextFile(FDir / "x/config.ini", c.configIni);
    const TProcessResult r = Brindle(c.args);
    EXPECT_EQ(r.ExitCode, 0) << c.name << "\n" << r.Err;
    EXPECT_NE(r.Out.find(c.expectedOut), std::string::npos) << c.name << "\n" << r.Out;
    EXPECT_NE(r.Err.find(c.expectedErr), std::string::npos) << c.name << "\n" << r.Err;
    fs::remove_all(FDir / "x");
  }
}

TEST_F(BrindleEntry, UnusableConfigFolderIsReportedNotFatal) {
  WriteTextFile(FDir / "x", "a file where the configuration folder belongs");
  const TProcessResult r = Brindle({"/type=1", "/id=7"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Signal, 0);
  EXPECT_NE(r.Err.find("configuration"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadTextFile(FDir / "x"), "a file where the configuration folder belongs");
}
