// A configuration folder of its own for each task test: the TConfig singleton is
// made afresh over a temporary folder and freed at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "libs/config/Config.h"
#include "tests/support/TempDir.h"

class TaskTestConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    TConfig::FreeInstance();
    TConfigFolderSources s;
    s.OverrideDir = FDir / "config";
    TConfig::GetInstance()->SetConfigFolderSources(s);
  }
  void TearDown() override { TConfig::FreeInstance(); }

  TConfig* Config() { return TConfig::GetInstance(); }
  std::string TaskFile(const std::string& id) { return Config()->TaskGroupFolder() + id + ".task"; }
  // Writes a task file from its key lines (section header added).
  void WriteTask(const std::string& id, const std::string& keys) {
    WriteTextFile(TaskFile(id), "[" + id + "]\n" + keys);
  }

  TempDir FDir;
};
