/*
 * Checks that SplitShellWords breaks a command line into words by shell quoting rules without any
 * expansion. It also checks that an unclosed quote is refused with a message giving its position.
 */
#include "libs/utils/ShellWords.h"

#include <gtest/gtest.h>

// Inside double quotes a backslash escapes only '"', '\', '$' and a newline, so '\n' stays as two
// characters; inside single quotes it is literal. A lone trailing backslash is kept and a
// backslash-newline joins the lines. '$', '~', globs, backquotes and operators stay plain text.
TEST(ShellWords, SplitsLikeAShellWithoutExpanding) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"  \t\n ", {}},
      {"a  b\tc\nd", {"a", "b", "c", "d"}},
      {"\"two words\" 'single $HOME' mixed\"qu\"'ot'ed", {"two words", "single $HOME", "mixedquoted"}},
      {"\"\" ''", {"", ""}},
      {"\"a \\\"b\\\" \\\\ \\$x \\n\"", {"a \"b\" \\ $x \\n"}},
      {"'a\\b'", {"a\\b"}},
      {"a\\ b \\\"c\\'", {"a b", "\"c'"}},
      {"$HOME ~ * `id` $(id) ;|&", {"$HOME", "~", "*", "`id`", "$(id)", ";|&"}},
      {"--dir=%SOURCE% \"%TARGET%\"", {"--dir=%SOURCE%", "%TARGET%"}},
      {"end\\", {"end\\"}},
      {"line\\\ncontinued", {"linecontinued"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_TRUE(SplitShellWords(c.text, words, error)) << c.text;
    EXPECT_EQ(words, c.words) << c.text;
    EXPECT_EQ(error, "");
  }
}

// Positions count from one: in "it's" the quote is the third character. An escaped quote does not
// close the string, and the word list is emptied on failure.
TEST(ShellWords, UnclosedQuotesAreRefused) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"a \"b c", "double quotation mark at position 3 is not closed"},
      {"it's", "single quotation mark at position 3 is not closed"},
      {"\"a\\\"", "double quotation mark at position 1 is not closed"},
      {"'a' 'b", "single quotation mark at position 5 is not closed"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words{"stale"};
    std::string error;
    EXPECT_FALSE(SplitShellWords(c.text, words, error)) << c.text;
    EXPECT_TRUE(words.empty());
    EXPECT_EQ(error, c.error) << c.text;
  }
}
