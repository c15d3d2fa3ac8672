/*
 * Tests loading named SQL texts from a file and replacing placeholder names in them. A text sits
 * between a line =====Name and a line Name=====; its lines are joined with spaces and its
 * placeholders replaced.
 */
#include "libs/config/SQLText.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

TEST(SQLText, FindsTextsBetweenMarkers) {
  TempDir dir;
  const std::string file = dir / "SQL.txt";
  WriteTextFile(file,
                "=====Select\r\nSELECT *\r\nFROM t WHERE a=faSkip\r\nSelect=====\r\n"
                "=====Empty\nEmpty=====\n"
                "=====OnlyStart\nx\n"
                "=====select\nlower\nselect=====\n"
                "=====Select\nsecond copy\nSelect=====\n");
  struct Case { const char* name; const char* expected; };
  // Markers match case-sensitively, and the first matching block wins. A block without its end
  // marker, or a name with no block, yields the name itself and no error. Each line end becomes a
  // space, so every text ends with one.
  const Case cases[] = {
      {"Select", "SELECT * FROM t WHERE a=7 "},
      {"select", "lower "},
      {"Empty", ""},
      {"OnlyStart", "OnlyStart"},
      {"CreateRTLog", "CreateRTLog"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(LoadSQLTextFrom(file, c.name, &error), c.expected) << c.name;
    EXPECT_EQ(error, "");
  }
}

TEST(SQLText, ReplacesPlaceholdersAsWholeNames) {
  struct Case { const char* in; const char* out; };
  // Only whole, case-matching names are replaced: faSkip inside faSkipChangedTarget gets no share
  // of its own value, fasKip stays, and ConflictSQL becomes empty.
  const Case cases[] = {
      {"faSkipChangedTarget,faSkip,faConflictSkip", "13,7,12"},
      {"faNone faAddTarget faUpdateTarget faDeleteTarget faAddSource faUpdateSource",
       "0 1 2 3 4 5"},
      {"faDeleteSource faRenameSource faRenameTarget faConflictUpdateSource", "6 8 9 10"},
      {"faConflictUpdateTarget", "11"},
      {"State=fsSuccessfully AND n<MAX_FAILED_TIME ConflictSQL;", "State=7 AND n<1 ;"},
      {"fasKip unchanged", "fasKip unchanged"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceSQLPlaceholders(c.in), c.out) << c.in;
}

TEST(SQLText, MissingFileIsAnError) {
  TempDir dir;
  std::string error;
  EXPECT_EQ(LoadSQLTextFrom(dir / "none.txt", "CreateRTLog", &error), "");
  EXPECT_NE(error.find("none.txt"), std::string::npos);
}

TEST(SQLText, ShippedFileDefinesTheLogTables) {
  for (const char* name : {"CreateRTLog", "CreateScheduleLog"}) {
    std::string error;
    // Without a file name, the shipped SQL file is read.
    const std::string sql = LoadSQLText(name, &error);
    EXPECT_EQ(error, "");
    EXPECT_NE(sql.find("CREATE TABLE"), std::string::npos) << name;
  }
}
