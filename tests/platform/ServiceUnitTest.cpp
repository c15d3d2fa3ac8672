/*
 * Checks the text of the generated systemd service unit and the files written for it. The program
 * path must be absolute and a single line, and it is written as one double-quoted ExecStart word
 * with quotes, backslashes and percent signs escaped. An account becomes a User= line only when
 * ValidServiceAccount accepts it, and an invalid path or account yields empty text.
 */
#include "platform/ServiceUnit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"

using namespace platform;

TEST(ServiceUnitTest, ProgramPathIsOneQuotedWordWhateverItHolds) {
  struct {
    const char* Path;
    const char* ExecStart;
  } cases[] = {
      {"/opt/quillmere/corvale", "ExecStart=\"/opt/quillmere/corvale\"\n"},
      {"/opt/my apps/corvale", "ExecStart=\"/opt/my apps/corvale\"\n"},
      {"/opt/100%/corvale", "ExecStart=\"/opt/100%%/corvale\"\n"},  // no specifier expansion
      {"/opt/a\"b\\c/corvale", "ExecStart=\"/opt/a\\\"b\\\\c/corvale\"\n"},
  };
  for (const auto& c : cases) {
    const std::string text = ServiceUnitText(c.Path, "");
    EXPECT_NE(text.find(c.ExecStart), std::string::npos) << text;
    EXPECT_EQ(text.find("User="), std::string::npos);
  }
  // A line break would add settings of its own; a relative path is no program.
  EXPECT_EQ(ServiceUnitText("/opt/x\nUser=root/corvale", ""), "");
  EXPECT_EQ(ServiceUnitText("corvale", ""), "");
}

TEST(ServiceUnitTest, AccountBecomesUserAndOnlyPlainNamesAreAccepted) {
  EXPECT_NE(ServiceUnitText("/usr/bin/corvale", "ann").find("\nUser=ann\n"), std::string::npos);
  struct {
    const char* Name;
    bool Ok;
  } cases[] = {{"ann", true}, {"ann.smith", true}, {"build_bot-2", true}, {"", false},
               {"-ann", false}, {"1000", false}, {"ann smith", false}, {"ann\nExecStartPre=/bin/sh", false},
               {"../ann", false}, {"ann$", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ValidServiceAccount(c.Name), c.Ok) << c.Name;
    // Empty names are skipped because an empty account means no User= line, as the first test
    // shows, not a refused unit.
    if (*c.Name) {
      EXPECT_EQ(ServiceUnitText("/usr/bin/corvale", c.Name).empty(), !c.Ok) << c.Name;
    }
  }
}

TEST(ServiceUnitTest, UnitIsWrittenReadableAndRemoved) {
  TempDir tmp;
  const std::string folder = tmp / "etc/systemd/system/";  // made when missing
  ASSERT_EQ(WriteServiceUnit(folder, kScheduleServiceName, "/usr/bin/corvale", ""), 0);
  const std::string path = folder + "QMScheduleService.service";
  const std::string text = ReadTextFile(path);
  EXPECT_NE(text.find("Description=Run scheduled tasks and real time sync tasks\n"), std::string::npos);
  EXPECT_NE(text.find("WantedBy=multi-user.target\n"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // An invalid account fails with EINVAL. The following removal still finds the unit written
  // above, so only the second removal reports ENOENT.
  EXPECT_EQ(WriteServiceUnit(folder, kScheduleServiceName, "/usr/bin/corvale", "bad name"), EINVAL);
  EXPECT_EQ(RemoveServiceUnit(folder, kScheduleServiceName), 0);
  EXPECT_EQ(RemoveServiceUnit(folder, kScheduleServiceName), ENOENT);
  // With the third argument true, the unit is wanted by default.target instead of
  // multi-user.target.
  EXPECT_NE(ServiceUnitText("/usr/bin/corvale", "", true).find("WantedBy=default.target"), std::string::npos);
}
