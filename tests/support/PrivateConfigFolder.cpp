// Every test program runs with a configuration folder of its own: a temporary folder named
// by QUILLMERE_CONFIG_DIR for the whole run, so a test that reaches the configuration
// singleton without setting up a folder never creates the system's folder (as root,
// /var/lib/quillmere) or the user's. Tests that choose their own folder still do; a test
// that changes or unsets the variable finds it set again for the next test.
//
// Compiled into every program that links qm_test_support (an interface source), because
// a unit that only registers itself would be left out of a static library's link.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "tests/support/TempDir.h"

namespace {

constexpr const char* kConfigVariable = "QUILLMERE_CONFIG_DIR";

class TPrivateConfigFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    FDir = std::make_unique<TempDir>();
    Apply();
  }
  void TearDown() override {
    unsetenv(kConfigVariable);
    FDir.reset();
  }
  // Sets the variable again (before each test).
  void Apply() {
    if (FDir) setenv(kConfigVariable, (FDir->Path() + "/config").c_str(), 1);
  }

 private:
  std::unique_ptr<TempDir> FDir;
};

// Sets the variable again before each test; the environment (owned by gtest) outlives it.
class TReapply : public ::testing::EmptyTestEventListener {
 public:
  explicit TReapply(TPrivateConfigFolder* folder) : FFolder(folder) {}
  void OnTestStart(const ::testing::TestInfo&) override { FFolder->Apply(); }

 private:
  TPrivateConfigFolder* FFolder;
};

[[maybe_unused]] const bool gRegistered = [] {
  auto* folder = new TPrivateConfigFolder;
  ::testing::AddGlobalTestEnvironment(folder);
  ::testing::UnitTest::GetInstance()->listeners().Append(new TReapply(folder));
  return true;
}();

}  // namespace
