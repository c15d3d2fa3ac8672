/*
 * Tests the regex helpers used for replacing, matching, capturing groups and splitting. Patterns
 * work on UTF-8 characters, and bytes that are not valid UTF-8 still pass through. Replacement
 * strings understand '$n', '${name}' and '$$'. A bad pattern or replacement is reported through an
 * error string, and the helper returns its input or an empty result instead of throwing.
 */
#include "libs/utils/RegEx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// 'x*' matches empty at every position, and each empty match must advance by one character; that
// yields '-' between and around all letters instead of looping. The error string starts as 'stale'
// to show that success clears it.
TEST(RegEx, Replace) {
  struct Case { const char* input; const char* pattern; const char* replacement; const char* expected; };
  const Case cases[] = {
      {"a:b*c?.txt", R"([\\/:*<>|?"])", "", "abc.txt"},
      {"%CONFIG_DIR%Logs", "(?i)%config_dir%", "/etc/qm/", "/etc/qm/Logs"},
      {"aaa", "a", "b", "bbb"},
      {"abc", "x*", "-", "-a-b-c-"},                       // empty matches progress
      {"john smith", "(\\w+) (\\w+)", "$2, $1", "smith, john"},
      {"ab", "(?<first>a)", "${first}${first}", "aab"},
      {"price", "price", "$$5", "$5"},
      {"n\xC3\xA4me", "\xC3\xA4", "ae", "naeme"},          // one character, not two bytes
      {"bad\xFF:name", ":", "", "bad\xFFname"},             // invalid UTF-8 passes through
      {"line\nbreak", "\n", " ", "line break"},
      {"", "a", "b", ""},
  };
  for (const Case& c : cases) {
    std::string error = "stale";
    EXPECT_EQ(RegExReplace(c.input, c.pattern, c.replacement, &error), c.expected) << c.pattern;
    EXPECT_EQ(error, "") << c.pattern;
  }
}

TEST(RegEx, MatchesAndGroups) {
  // Matching searches anywhere in the text, so no anchor is needed, and '(?i)' turns on case
  // folding.
  EXPECT_TRUE(RegExMatches("Report.TXT", "(?i)\\.txt$"));
  EXPECT_FALSE(RegExMatches("Report.TXT", "\\.txt$"));
  EXPECT_TRUE(RegExMatches("%N3%", "%N(.?)%"));
  EXPECT_TRUE(RegExMatches("\xC3\x89LAN", "(?i)\xC3\xA9lan"));  // (?i) folds beyond ASCII
  EXPECT_TRUE(RegExMatches("x\xFE" "abc", "abc"));

  // Group 0 is the whole match, so two groups give a size of three. A failed match clears the
  // vector, and an optional group that took no part comes back empty.
  std::vector<std::string> groups;
  ASSERT_TRUE(RegExMatchGroups(" Ann Lee <ann@example.org>", "(.*)<(.*)>", groups));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[1], " Ann Lee ");
  EXPECT_EQ(groups[2], "ann@example.org");
  EXPECT_FALSE(RegExMatchGroups("ann@example.org", "(.*)<(.*)>", groups));
  EXPECT_TRUE(groups.empty());
  ASSERT_TRUE(RegExMatchGroups("b", "(a)?b", groups));
  EXPECT_EQ(groups[1], "");  // unset group
}

// Results are appended after what the list already holds. A leading or doubled separator yields an
// empty item, and an empty input yields one empty item. A pattern that matches empty splits
// between every character.
TEST(RegEx, Split) {
  struct Case { const char* pattern; const char* input; std::vector<std::string> expected; };
  const Case cases[] = {
      {" {1,}/", " /type=1  /id=0001 /mode=2", {"", "type=1", "id=0001", "mode=2"}},
      {";", "a@x.org;;b@y.org", {"a@x.org", "", "b@y.org"}},
      {";", "single", {"single"}},
      {";", "", {""}},
      {"x*", "abc", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list{"kept"};
    RegExSplit(c.pattern, c.input, list);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(list, expected) << c.pattern << " on " << c.input;
  }
}

// For each malformed pattern, every helper leaves an error message. Replace returns its input,
// Matches returns false, and Split adds nothing.
TEST(RegEx, InvalidPatternsFailWithoutThrowing) {
  for (const char* bad : {"(", "[a-", "a{2,1}", "(?<n>a)(?<n>b)", "\xFF("}) {
    std::string error;
    EXPECT_FALSE(RegExIsValid(bad, &error)) << bad;
    EXPECT_NE(error, "") << bad;
    EXPECT_EQ(RegExReplace("keep (me)", bad, "x", &error), "keep (me)") << bad;
    EXPECT_FALSE(RegExMatches("(", bad, &error)) << bad;
    std::vector<std::string> list;
    RegExSplit(bad, "a(b", list, &error);
    EXPECT_TRUE(list.empty()) << bad;
    EXPECT_NE(error, "") << bad;
  }
  // A replacement that names a missing group or leaves '${' unclosed is an error too. A later
  // valid call clears the error again.
  std::string error;
  EXPECT_EQ(RegExReplace("ab", "(a)", "$2", &error), "ab");  // unknown group
  EXPECT_NE(error, "");
  EXPECT_EQ(RegExReplace("ab", "(a)", "${x", &error), "ab");
  EXPECT_NE(error, "");
  EXPECT_TRUE(RegExIsValid("a+", &error));
  EXPECT_EQ(error, "");
}

// Each of the eight threads walks the 50 pattern names from a different offset, so threads ask for
// the same patterns at different moments. Every answer must stay right under any interleaving.
TEST(RegEx, ConcurrentUseOfSharedPatterns) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 2000; ++i) {
        // A mix of shared and per-thread patterns also exercises cache inserts.
        const std::string pattern = "(?i)file" + std::to_string((i + t) % 50);
        if (!RegExMatches("FILE" + std::to_string((i + t) % 50), pattern)) ++wrong;
        if (RegExReplace("a.b", "\\.", "_") != "a_b") ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}
