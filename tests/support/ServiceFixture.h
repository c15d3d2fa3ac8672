// Integration tests of the schedule service: a private world for the real corvale process
// (configuration, runtime, data and home folders in one temp folder), task and schedule
// files written with the keys their loaders read, corvale started in the foreground with
// its journal (standard error) captured, and the service's state file read back.
//
// Layout inside Dir(): config/ (QUILLMERE_CONFIG_DIR), run/ (XDG_RUNTIME_DIR), home/,
// data/, tmp/, out/ (what each corvale printed).
// One fixture per test, on the test's thread; set-up failures throw std::runtime_error.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

class TServiceFixture {
 public:
  // `corvalePath`: the program to run (CORVALE_PATH in tests/integration).
  explicit TServiceFixture(std::string corvalePath);
  ~TServiceFixture();  // ends every corvale still running (SIGKILL)

  const std::string& Dir() const { return FTmp.Path(); }
  std::string ConfigDir() const { return FTmp / "config"; }
  std::string Path(const std::string& rel) const { return FTmp / rel; }

  // Writes config/Task Groups/<id>.task: a one-pair update task from `source` to `target`
  // with further "Key=Value" lines.
  void WriteTask(const std::string& id, const std::string& name, const std::string& source,
                 const std::string& target, const std::vector<std::string>& extra = {});
  // Writes config/Schedule/<id> with the given text, atomically (as the task's Save does).
  void WriteSchedule(const std::string& id, const std::string& text);
  // A schedule file with one item section holding `keys` ("DailyEnabled=1", ...) and, when
  // given, a MiscOpts section.
  static std::string ScheduleText(const std::vector<std::string>& keys,
                                  const std::vector<std::string>& miscOpts = {});
  // The time of day hh:mm as the schedule file stores it (a fraction of a day).
  static std::string TimeOfDay(int hour, int minute);

  // Starts corvale (or `program`) with the world's environment plus `extraEnv`. Without a
  // DBUS_SYSTEM_BUS_ADDRESS in `extraEnv` the program sees no system bus at all.
  pid_t Start(const std::vector<std::string>& extraEnv = {}, const std::vector<std::string>& args = {},
              const std::string& program = "");
  // What the process wrote to standard error (its journal) and output so far.
  std::string Journal(pid_t pid) const;
  std::string Output(pid_t pid) const;
  // Lines of the journal that contain `text`.
  int CountLines(pid_t pid, const std::string& text) const;
  // Waits until `count` journal lines contain `text`; false after `timeoutMs`.
  bool WaitForLines(pid_t pid, const std::string& text, int count, int timeoutMs) const;
  // SIGTERM, then waits (up to `timeoutMs`) for the end. Exit code, or -1 (128 + signal
  // when a signal ended it).
  int Stop(pid_t pid, int timeoutMs = 60000);
  // Waits for the end without signalling. -2 on time-out.
  int Wait(pid_t pid, int timeoutMs);

  // The value of `key` in the service state file's section `id` ("" when absent).
  std::string StateValue(const std::string& id, const std::string& key) const;

  static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);

 private:
  std::vector<std::string> Environment() const;

  const std::string FCorvale;
  TempDir FTmp;
  int FStarts = 0;
  std::map<pid_t, int> FStartOf;
};
