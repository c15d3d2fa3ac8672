/*
 * Tests the reader that turns a flat list of lines into rename history entries. Each entry takes
 * four lines: source path, last name, last index and timestamp. The first test checks that
 * leftover lines which do not fill a group are dropped without error, and that lookup is byte for
 * byte. The second checks that a failed read empties the list and that its message names the bad
 * line and value.
 */
#include "libs/task/RenameHistory.h"

#include <gtest/gtest.h>

TEST(RenameHistory, ReadsCompleteGroupsOfFourLines) {
  const std::vector<std::string> group1 = {"/src/Report.txt", "/dst/report_007.txt", "7", "41335.5"};
  const std::vector<std::string> group2 = {"/src/b.txt", "/dst/b_1.txt", "x", "41336"};
  struct Case {
    int extraLines;  // lines after the two groups
    size_t count;
  } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}};
  for (const auto& c : cases) {
    std::vector<std::string> lines = group1;
    lines.insert(lines.end(), group2.begin(), group2.end());
    // The leftover lines are named /src/partial0 and so on, so the last check can show that the
    // first of them never became a key.
    for (int i = 0; i < c.extraLines; ++i) lines.push_back("/src/partial" + std::to_string(i));
    TRenameHistoryList list;
    std::string error;
    ASSERT_TRUE(ParseRenameHistory(lines, list, error)) << error;
    EXPECT_EQ(list.Count(), c.count);
    EXPECT_EQ(list.Find("/SRC/report.TXT"), nullptr);  // keys are paths, byte for byte
    const TRenameHistory* e = list.Find("/src/Report.txt");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->LastName, "/dst/report_007.txt");
    EXPECT_EQ(e->LastIndex, 7);
    EXPECT_DOUBLE_EQ(e->Timestamp, 41335.5);
    ASSERT_NE(list.Find("/src/b.txt"), nullptr);
    // group2's index is "x", which reads as 0 and does not fail the read, unlike a bad timestamp.
    EXPECT_EQ(list.Find("/src/b.txt")->LastIndex, 0);  // not an integer
    EXPECT_EQ(list.Find("/src/partial0"), nullptr);
  }
}

TEST(RenameHistory, BadTimestampFailsTheReadClearly) {
  TRenameHistoryList list;
  list.Add("old", {});
  std::string error;
  // "yesterday" is the 8th line, the timestamp of the second group. The entry added before the
  // call is gone afterwards, so a failed read leaves an empty list rather than a partial one.
  EXPECT_FALSE(ParseRenameHistory({"a", "b", "1", "41335", "c", "d", "2", "yesterday"}, list, error));
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_NE(error.find("line 8"), std::string::npos) << error;
  EXPECT_NE(error.find("yesterday"), std::string::npos) << error;
}
