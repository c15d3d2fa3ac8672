// Integration tests of a headless run: a private world for the real brindle process
// (configuration, runtime, data and home folders in one temp folder), a task file written
// with the keys the task loader reads, source and target trees built from a literal
// description, the run itself (blocking, or started to be stopped, killed or doubled),
// and the trees described back as text for comparisons.
//
// Layout inside Dir(): config/ (QUILLMERE_CONFIG_DIR), run/ (XDG_RUNTIME_DIR),
// data/ (XDG_DATA_HOME, so the home Trash is data/Trash), home/, tmp/, src/ and dst/
// (the default folder pair), out/ (what brindle printed).
//
// One fixture per test, on the test's thread. Failures to set up the world throw
// std::runtime_error (the test then fails with the reason).
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

// The task file's settings that run tests vary. Ordinals as the task file stores them.
struct TRunTaskSettings {
  std::string Name = "Run test";
  int SyncMethod = 0;      // 0 update, 1 update and delete, 2 exact copy, 3 two-way, 4 two-way without deletions
  std::string SyncMethodText;  // written instead of SyncMethod when set (values no method has)
  int ConflictOption = 4;  // 0 skip, 1 copy to source, 2 copy to target, 3 overwrite older, 4 automatic
  int ComparisonRule = 0;  // 0 file time, 1 size, 2 CRC
  bool Verification = false;
  bool UseRecycleBin = false;
  int ThreadNumber = 2;
  bool ExcludeHidden = false;  // names starting with "." are ordinary files unless set
  bool LogOnlyLastSync = true;  // the log at LogPath() holds the last run only, else runs are appended
  // Folder pairs; empty means the fixture's Source() -> Target().
  std::vector<std::pair<std::string, std::string>> FolderPairs;
  // Further "Key=Value" lines, written after the ones above.
  std::vector<std::string> ExtraLines;
};

struct TRunResult {
  int ExitCode = -1;  // -1 when it did not exit normally
  int Signal = 0;     // the signal that ended it, 0 when it exited
  std::string Out, Err;
};

class TRunFixture {
 public:
  static constexpr const char* kTaskID = "0001";

  // `brindlePath`: the program to run (BRINDLE_PATH in tests/integration).
  explicit TRunFixture(std::string brindlePath);

  const std::string& Dir() const { return FTmp.Path(); }
  std::string Source() const { return FTmp / "src"; }
  std::string Target() const { return FTmp / "dst"; }
  std::string ConfigDir() const { return FTmp / "config"; }
  std::string TrashDir() const { return FTmp / "data/Trash"; }
  std::string LogPath() const { return FTmp / "log/run.log"; }
  // ConfigDir() + "/" + kTaskID + "_STOP": the stop file of the task.
  std::string StopFile() const;

  // Writes config/Task Groups/0001.task.
  void WriteTask(const TRunTaskSettings& settings);
  // BuildTree (tests/support/FixtureTree.h) below `root`.
  void Build(const std::string& root, const std::string& description);

  // Runs brindle /type=1 /id=0001 /mode=2 and waits for it to end.
  TRunResult Run(bool asNobody = false);
  // Starts it and returns at once (Wait or Kill end it).
  pid_t Start(bool asNobody = false);
  // Another program of the engine (a controller) in this world, run or started the same way.
  TRunResult RunProgram(std::vector<std::string> argv, bool asNobody = false);
  pid_t StartProgram(std::vector<std::string> argv, bool asNobody = false);
  TRunResult Wait(pid_t pid);
  // What a started program has written to its standard output so far.
  std::string OutputSoFar(pid_t pid);
  // True once the process has ended (its result is kept for Wait); never blocks.
  bool Ended(pid_t pid);
  void Kill(pid_t pid, int signal);
  // Polls `condition` every millisecond until it holds (true) or `timeoutMs` passed (false).
  static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);
  // Lets the unprivileged user run brindle in this world: the world's own folders (not
  // src/ and dst/) are given to "nobody", the temp folder opened for passing through.
  void PrepareForNobody();
  // Gives `path` and everything below it (links themselves, not their targets) to "nobody".
  static void GiveToNobody(const std::string& path);

  // Every entry below `root`, sorted, one line each: "dir/", "file=content" for short
  // text (up to 40 printable bytes), "file=#<size>:<hash>" otherwise, "link->target",
  // "fifo|".
  // Links are not followed. Empty text for an empty or missing root.
  static std::string Describe(const std::string& root);
  // Paths below `root` (links not followed) whose name ends in the temporary-copy suffix.
  static std::vector<std::string> TempCopiesBelow(const std::string& root);

  // ErrorState of the activity file (the outcome of the last completed run); -1 without one.
  int LastErrorState() const;
  // The activity file as text ("" without one).
  std::string ActivityText() const;
  // Folders searched for programs before the standard ones (stand-in programs).
  std::string PathPrefix;
  // Switches added to brindle's command line ("/debug=1").
  std::vector<std::string> ExtraArgs;
  // "NAME=value" entries added to the environment of every program run from now on.
  std::vector<std::string> ExtraEnvironment;
  // The task log (UTF-16LE on disk) as UTF-8; empty without one.
  std::string LogText() const;

  // The environment every program of this world runs with.
  std::vector<std::string> Environment() const;

 private:

  const std::string FBrindle;
  TempDir FTmp;
  int FRuns = 0;
  std::map<pid_t, int> FRunOf;  // pid -> number of its output files
  std::map<pid_t, TRunResult> FEnded;
};

// A tree description as tests write it, on one line: ";" separates the lines ("a;b" ->
// "a\nb"), for comparisons with TRunFixture::Describe.
std::string Lines(std::string text);
