// A configuration folder of its own for each test: the TConfig singleton is made afresh
// over a temporary folder (FDir / "config") and freed at the end.
#pragma once

#include <gtest/gtest.h>

#include "libs/config/Config.h"
#include "tests/support/TempDir.h"

class TConfigFolderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    TConfig::FreeInstance();
    TConfigFolderSources s;
    s.OverrideDir = FDir / "config";
    TConfig::GetInstance()->SetConfigFolderSources(s);
  }
  void TearDown() override { TConfig::FreeInstance(); }

  TempDir FDir;
};
