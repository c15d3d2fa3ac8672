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
  // Walks everything below root and returns relative paths sorted, so two trees compare as plain
  // lists.
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(root))
    entries.push_back(fs::relative(e.path(), root).string());
  std::sort(entries.begin(), entries.end());
  return entries;
}

class BrindleEntry : public ::testing::Test {
 protected:
  // Creates the private folders the environment points at; the configuration folder x is left for
  // brindle or the test to create.
  void SetUp() override {
    for (const char* d : {"home", "run", "cwd", "tmp"}) fs::create_directory(FDir / d);
  }
  // brindle in a private world: config, home, runtime and temp folders inside FDir.
  TProcessResult Brindle(const std::vector<std::string>& args) {
    // BRINDLE_PATH must be defined at build time as the program to run.
    std::vector<std::string> argv{BRINDLE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // Home, runtime, temp and configuration folders all point inside FDir, and LANG=C fixes the
    // language setting.
    const std::vector<std::string> env{
        "HOME=" + (FDir / "home"), "XDG_RUNTIME_DIR=" + (FDir / "run"), "TMPDIR=" + (FDir / "tmp"),
        "LANG=C", "QUILLMERE_CONFIG_DIR=" + (FDir / "x")};
    return RunProcess(argv, env, FDir / "cwd");
  }
  // A task file over FDir/src -> FDir/dst with the given further keys.
  void WriteTask(const std::string& id, const std::string& keys) {
    // The id serves as both file name and section name, the source and target end in a slash,
    // LogType=0 is set, and the extra keys follow.
    WriteTextFile(FDir / ("x/Task Groups/" + id + ".task"),
                  "[" + id + "]\nName=Entry test\nSourceFolder0=" + (FDir / "src/") +
                      "\nTargetFolder0=" + (FDir / "dst/") + "\nLogType=0\n" + keys);
    fs::create_directories(FDir / "src");
  }
  TempDir FDir;
};

}  // namespace

TEST_F(BrindleEntry, HeadlessRunCreatesNothingOutsideItsConfigFolder) {
  // Records whether the system folder existed before, so the check also holds on machines where it
  // already does.
  const bool systemFolderBefore = fs::exists("/var/lib/quillmere");
  const TProcessResult r = Brindle({"/type=1", "/id=7"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // An unknown task still exits 0 and is reported on stderr with its id padded to four digits, 7
  // becoming 0007.
  EXPECT_NE(r.Err.find("task 0007 not loaded"), std::string::npos) << r.Err;
  // Only the private folders, x and its empty Task Groups folder may exist afterwards.
  EXPECT_EQ(TreeOf(FDir.Path()),
            (std::vector<std::string>{"cwd", "home", "run", "tmp", "x", "x/Task Groups"}));
  EXPECT_EQ(fs::exists("/var/lib/quillmere"), systemFolderBefore);
}

TEST_F(BrindleEntry, HeadlessRunSynchronisesTheTaskWithTheSwitchesGiven) {
  WriteTask("0001", "SyncMethod=0\n");
  WriteTextFile(FDir / "src/docs/a.txt", "alpha");
  // An existing debug.txt is where the trace checked below must appear.
  WriteTextFile(FDir / "x/Debug/debug.txt", "");
  // Mixed-case switch names and a repeated type must still lead to a synchronisation.
  const TProcessResult r =
      Brindle({"/TYPE=1", "/id=0001", "/mode=2", "/apphandle=1234", "/debug=TRUE", "/type=0"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(ReadTextFile(FDir / "dst/docs/a.txt"), "alpha");
  const std::string trace = ReadTextFile(FDir / "x/Debug/debug.txt");
  EXPECT_NE(trace.find("Enter TCheckThread.Execute"), std::string::npos) << trace;
  // The run leaves an activity log under Logs and a snapshot under Snapshot, both named by the id.
  const std::string activity = ReadTextFile(FDir / "x/Logs/0001.activity");
  EXPECT_NE(activity.find("ErrorState=1"), std::string::npos) << activity;
  EXPECT_TRUE(fs::exists(FDir / "x/Snapshot/0001.snapshot"));
}

TEST_F(BrindleEntry, BadInputGivesAClearMessageAndExitCodeZero) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* configIni;  // null = none
    const char* expectedOut;
    const char* expectedErr;
  };
  // An empty expected text matches anything, since find of an empty string returns 0, so some
  // cases check only the exit status.
  const Case cases[] = {
      {"no switches", {}, nullptr, "no display for the preview window", ""},
      {"type not a number", {"/type=abc", "/id=7"}, nullptr, "no display for the preview window",
       ""},
      {"malformed pieces", {"/=5", "/", "/type"}, nullptr, "no display for the preview window",
       ""},
      {"id escaping the task folder", {"/type=1", "/id=../../etc/passwd"}, nullptr, "",
       "is not a task identifier"},
      {"no id", {"/type=1"}, nullptr, "", "is not a task identifier"},
      {"LastTaskID not a number", {"/type=1", "/id=1"}, "[General]\nLastTaskID=seven\nViewType=x\n", "",
       "LastTaskID \"seven\" is not a number"},
      {"mode out of range", {"/type=1", "/id=1", "/mode=300"}, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    WriteTask("0001", "SyncMethod=0\n");
    // config.ini is written only for the cases that supply one.
    if (c.configIni) WriteTextFile(FDir / "x/config.ini", c.configIni);
    const TProcessResult r = Brindle(c.args);
    // Every bad input must still exit 0 without being ended by a signal.
    EXPECT_EQ(r.ExitCode, 0) << c.name << "\n" << r.Err;
    EXPECT_EQ(r.Signal, 0) << c.name;
    EXPECT_NE(r.Out.find(c.expectedOut), std::string::npos) << c.name << "\n" << r.Out;
    EXPECT_NE(r.Err.find(c.expectedErr), std::string::npos) << c.name << "\n" << r.Err;
    // Removing x resets the configuration between cases, and WriteTask recreates the task file.
    fs::remove_all(FDir / "x");
  }
}

TEST_F(BrindleEntry, UnusableConfigFolderIsReportedNotFatal) {
  // A plain file sits where the configuration folder belongs; the run must report this and leave
  // the file unchanged.
  WriteTextFile(FDir / "x", "a file where the configuration folder belongs");
  const TProcessResult r = Brindle({"/type=1", "/id=7"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Signal, 0);
  EXPECT_NE(r.Err.find("not loaded"), std::string::npos) << r.Err;
  EXPECT_EQ(ReadTextFile(FDir / "x"), "a file where the configuration folder belongs");
}
