/*
 * Checks that ReadPrivateFile returns a file's content only when no group or other permission bit
 * is set, and leaves the output empty otherwise. It also reports a missing path as Missing and a
 * folder as Failed.
 */
#include "platform/PrivateFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"

TEST(PrivateFile, ReadsOnlyFilesPrivateToTheirOwner) {
  TempDir dir;
  struct Case {
    int mode;
    platform::TPrivateReadResult result;
  } cases[] = {
      {0600, platform::TPrivateReadResult::Ok},
      {0400, platform::TPrivateReadResult::Ok},
      {0640, platform::TPrivateReadResult::NotPrivate},
      {0604, platform::TPrivateReadResult::NotPrivate},
  };
  const std::string path = dir / "secret";
  WriteTextFile(path, "content");
  for (const auto& c : cases) {
    // All cases reuse one file, so only its mode changes: 0640 fails on the group read bit and
    // 0604 on the other read bit.
    chmod(path.c_str(), c.mode);
    std::string data, error;
    EXPECT_EQ(platform::ReadPrivateFile(path, data, &error), c.result) << std::oct << c.mode;
    EXPECT_EQ(data, c.result == platform::TPrivateReadResult::Ok ? "content" : "");
  }
  std::string data, error;
  EXPECT_EQ(platform::ReadPrivateFile(dir / "none", data, &error),
            platform::TPrivateReadResult::Missing);
  EXPECT_EQ(platform::ReadPrivateFile(dir.Path(), data, &error),
            platform::TPrivateReadResult::Failed);
}
