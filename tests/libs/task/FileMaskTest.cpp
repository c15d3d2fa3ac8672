#include "libs/task/FileMask.h"

#include <gtest/gtest.h>

#include <string>

TEST(FileMask, MatchesWholeNamesIgnoringAsciiCase) {
  struct Case {
    const char* mask;
    const char* name;
    TMaskResult expected;
  } cases[] = {
      {"*", "", mrMatch},
      {"*", "anything.txt", mrMatch},
      {"", "", mrMatch},
      {"", "a", mrNoMatch},
      {"thumbs.db", "Thumbs.db", mrMatch},
      {"thumbs.db", "thumbs.db.bak", mrNoMatch},
      {"thumbs.db", "my thumbs.db", mrNoMatch},
      {"*.tmp", "report.tmp", mrMatch},
      {"*.tmp", "REPORT.TMP", mrMatch},
      {"*.tmp", "report.tmpx", mrNoMatch},
      {"*.tmp", ".tmp", mrMatch},
      {"~*.tmp", "~report.tmp", mrMatch},
      {"~*.tmp", "report.tmp", mrNoMatch},
      {"~$*", "~$budget.xlsx", mrMatch},
      {"*.~$quillmere", "a.txt.~$quillmere", mrMatch},
      {"*(Conflict-Target)", "a.txt (Conflict-Target)", mrMatch},
      {"*(Conflict-Target)", "a.txt (Conflict-Source)", mrNoMatch},
      {"a*b*c", "abc", mrMatch},
      {"a*b*c", "aXbYc", mrMatch},
      {"a*b*c", "acb", mrNoMatch},
      {"a**b", "ab", mrMatch},
      {"*ab*ab", "xabyab", mrMatch},
      {"*ab*ab", "abab", mrMatch},
      {"*ab*ab", "aab", mrNoMatch},
      {"?", "a", mrMatch},
      {"?", "", mrNoMatch},
      {"?", "ab", mrNoMatch},
      {"??.doc", "ab.DOC", mrMatch},
      {"*.do?", "letter.doc", mrMatch},
      // Sets, ranges and negated sets; letters in sets ignore ASCII case.
      {"[abc].txt", "B.txt", mrMatch},
      {"[abc].txt", "d.txt", mrNoMatch},
      {"file[0-9]", "file7", mrMatch},
      {"file[0-9]", "filex", mrNoMatch},
      {"[!0-9]*", "x1", mrMatch},
      {"[!0-9]*", "1x", mrNoMatch},
      {"[a-c]", "B", mrMatch},
      {"[-a]", "-", mrMatch},
      {"[a-]", "-", mrMatch},
      {"[[]x", "[x", mrMatch},
      {"[*]", "*", mrMatch},
      {"[*]", "a", mrNoMatch},
      // One character is one code point; bytes that are not UTF-8 are one each.
      {"?.txt", "\xC3\xA9.txt", mrMatch},
      {"??.txt", "\xC3\xA9.txt", mrNoMatch},
      {"[\xC3\xA9\xC3\xA8]x", "\xC3\xA8x", mrMatch},
      {"[!\xC3\xA9]x", "\xC3\xA9x", mrNoMatch},
      {"?x", "\xFFx", mrMatch},
      {"??x", "\xC3x", mrNoMatch},
      {"*\xC3\xA9", "caf\xC3\xA9", mrMatch},
      {"\xC3\x89", "\xC3\xA9", mrNoMatch},  // only ASCII folds
      {"*.TXT", "bad\xFF\xFEname.txt", mrMatch},
      {"?\xFF", "a\xFF", mrMatch},
      // Malformed masks.
      {"[abc", "a", mrMalformed},
      {"x[", "x[", mrMalformed},
      {"[]", "]", mrMalformed},
      {"[!]", "a", mrMalformed},
      {"[z-a]", "m", mrMalformed},
      {"*.tmp[", "a.tmp", mrMalformed},
  };
  for (const auto& c : cases) {
    const TFileMask mask(c.mask);
    EXPECT_EQ(mask.Match(c.name), c.expected) << "mask '" << c.mask << "' name '" << c.name << "'";
  }
}

TEST(FileMask, WildcardDetection) {
  EXPECT_FALSE(TFileMask("report.txt").HasWildcards());
  EXPECT_TRUE(TFileMask("*.txt").HasWildcards());
  EXPECT_TRUE(TFileMask("a?").HasWildcards());
  EXPECT_TRUE(TFileMask("[ab]").HasWildcards());
  EXPECT_TRUE(TFileMask("[ab").Malformed());
}

// Many stars against a long name that almost matches: greedy segment matching
// answers at once where a backtracking matcher would take exponential time.
TEST(FileMask, ManyStarsDoNotBacktrack) {
  const std::string longName(200000, 'a');
  const TFileMask mask("*a*a*a*a*a*a*b");
  EXPECT_EQ(mask.Match(longName), mrNoMatch);
  EXPECT_EQ(mask.Match(longName + "b"), mrMatch);
  const TFileMask middle("*a?a*a?a*a?a*a?a*c*");
  EXPECT_EQ(middle.Match(longName), mrNoMatch);
  EXPECT_EQ(middle.Match(longName + "c" + longName), mrMatch);
  // A long name that is not ASCII goes through the decoded path.
  std::string wide;
  for (int i = 0; i < 50000; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(TFileMask("*?*?*?*?*x").Match(wide), mrNoMatch);
  EXPECT_EQ(TFileMask("*?*?*?*?*x").Match(wide + "x"), mrMatch);
}

TEST(FileMask, PreparedNameServesManyMasks) {
  const TMaskName name("R\xC3\xA9sum\xC3\xA9.DOC");
  EXPECT_EQ(TFileMask("*.doc").Match(name), mrMatch);
  EXPECT_EQ(TFileMask("r?sum?.*").Match(name), mrMatch);
  EXPECT_EQ(TFileMask("r??sum*").Match(name), mrNoMatch);
  EXPECT_EQ(TFileMask("[q-s]*").Match(name), mrMatch);
}
