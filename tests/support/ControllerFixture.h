// Runs the real quillmere for a test, in a world of its own: configuration, home, runtime
// and temporary folders inside the test's temporary folder, nothing inherited from the
// environment but what is named here. Also loads the tasks quillmere wrote with the
// engine's own TTask, over the same configuration folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TempDir.h"

class TTask;

class TControllerFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // quillmere with `args`; `extraEnv` entries ("NAME=VALUE") are added to the world's.
  TProcessResult Quillmere(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {});
  // The environment quillmere runs with.
  std::vector<std::string> Environment() const;
  static std::string QuillmerePath();

  // FDir / "config/" (the configuration folder, with its "/").
  std::string ConfigDir() const { return FDir / "config/"; }
  std::string TaskFile(const std::string& id) const { return ConfigDir() + "Task Groups/" + id + ".task"; }
  // A folder below the test's folder, made (with its parents) and returned.
  std::string MakeFolder(const std::string& rel);
  // "quillmere new" of a task over two fresh folders; its identifier.
  std::string NewTask(const std::string& name, const std::vector<std::string>& moreArgs = {});
  // The task as the engine loads it from the configuration folder (a fresh TConfig each
  // time); null when it does not load.
  std::unique_ptr<TTask> LoadTask(const std::string& id);

  TempDir FDir;
};

// The text without its final line break.
std::string Chomp(const std::string& text);
