// The task tests' fixture: a configuration folder of its own (TConfigFolderFixture) and
// task files written into its task group folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "libs/config/Config.h"
#include "tests/support/ConfigFolderFixture.h"
#include "tests/support/TempDir.h"

class TaskTestConfig : public TConfigFolderFixture {
 protected:
  TConfig* Config() { return TConfig::GetInstance(); }
  std::string TaskFile(const std::string& id) { return Config()->TaskGroupFolder() + id + ".task"; }
  // Writes a task file from its key lines (section header added).
  void WriteTask(const std::string& id, const std::string& keys) {
    WriteTextFile(TaskFile(id), "[" + id + "]\n" + keys);
  }
};
