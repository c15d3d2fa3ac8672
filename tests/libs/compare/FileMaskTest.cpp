/*
 * Checks TFileMask matching of file names against masks built from '*', '?' and bracket sets:
 * matching covers the whole name, case folding is ASCII only, each UTF-8 code point is one
 * character while a stray byte is one character on its own, and broken sets give mrMalformed.
 * Further tests time star-heavy masks on names of hundreds of thousands of characters and reuse
 * one prepared TMaskName across several masks. A last test compares the compiled matcher with a
 * small dynamic-programming reference on random masks and names over a four-letter alphabet.
 */
#include "libs/compare/FileMask.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

TEST(FileMask, MatchesWholeNamesIgnoringAsciiCase) {
  struct Case {
    const char* mask;
    const char* name;
    // The three outcomes are distinct: a malformed mask reports mrMalformed rather than mrNoMatch,
    // even for a name that would fit its readable prefix.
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
    // The mask and name are both echoed on failure, since most cases differ only by one character
    // or one byte.
    EXPECT_EQ(mask.Match(c.name), c.expected) << "mask '" << c.mask << "' name '" << c.name << "'";
  }
}

TEST(FileMask, WildcardDetection) {
  EXPECT_FALSE(TFileMask("report.txt").HasWildcards());
  EXPECT_TRUE(TFileMask("*.txt").HasWildcards());
  EXPECT_TRUE(TFileMask("a?").HasWildcards());
  EXPECT_TRUE(TFileMask("[ab]").HasWildcards());
  // Malformed can be queried on its own, without matching any name.
  EXPECT_TRUE(TFileMask("[ab").Malformed());
}

// Many stars against a long name that almost matches: greedy segment matching
// answers at once where a backtracking matcher would take exponential time.
TEST(FileMask, ManyStarsDoNotBacktrack) {
  const std::string longName(200000, 'a');
  // The name holds no 'b', so only the final literal fails; the answer must come without retrying
  // every split of the 200,000 'a's among the six stars.
  const TFileMask mask("*a*a*a*a*a*a*b");
  EXPECT_EQ(mask.Match(longName), mrNoMatch);
  EXPECT_EQ(mask.Match(longName + "b"), mrMatch);
  const TFileMask middle("*a?a*a?a*a?a*a?a*c*");
  EXPECT_EQ(middle.Match(longName), mrNoMatch);
  // The 'c' lies 200,000 characters in, so each "a?a" segment must be placed before it and none
  // after.
  EXPECT_EQ(middle.Match(longName + "c" + longName), mrMatch);
  // A long name that is not ASCII goes through the decoded path.
  std::string wide;
  // 50,000 two-byte sequences make a 100,000-byte name, 50,000 characters long, with no 'x'.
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

namespace {

// Straightforward dynamic-programming matcher over code points, the reference
// for the compiled one. Tokens: literal, '?', '*', or a set of literals.
struct RefToken {
  // 's' and 'n' hold their members in chars, 'l' holds its one character at chars[0], and '?' and
  // '*' hold none.
  char kind;  // 'l', '?', '*', 's', 'n' (negated set)
  std::vector<std::u32string::value_type> chars;
};

// Only 'A' to 'Z' are lowered (by adding 32), so a non-ASCII code point is compared as it is.
char32_t FoldRef(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// dp[i][j] tells whether tokens i onward match name characters j onward, filled from the end with
// dp[m][n] as the empty match; for mask "*b" and name "ab", dp[1][1] holds because 'b' meets 'b',
// so dp[0][1] and then dp[0][0] hold through the star.
bool RefMatch(const std::vector<RefToken>& mask, const std::u32string& name) {
  const size_t m = mask.size(), n = name.size();
  std::vector<std::vector<char>> dp(m + 1, std::vector<char>(n + 1, 0));
  dp[m][n] = 1;
  for (size_t i = m; i-- > 0;) {
    for (size_t j = n + 1; j-- > 0;) {
      const RefToken& t = mask[i];
      if (t.kind == '*') {
        // A star either matches nothing (move to the next token) or takes one more name character
        // and stays on the same token.
        dp[i][j] = dp[i + 1][j] || (j < n && dp[i][j + 1]);
        continue;
      }
      // Every other token needs exactly one name character, so with none left the entry stays
      // false.
      if (j == n) continue;
      bool ok = false;
      if (t.kind == '?') ok = true;
      else if (t.kind == 'l') ok = FoldRef(t.chars[0]) == FoldRef(name[j]);
      else {
        bool in = false;
        // Members are folded before comparing, so a set holding 'b' accepts 'B'; a negated set
        // accepts just what the plain set rejects.
        for (char32_t c : t.chars) in = in || FoldRef(c) == FoldRef(name[j]);
        ok = (t.kind == 's') ? in : !in;
      }
      dp[i][j] = ok && dp[i + 1][j + 1];
    }
  }
  return dp[0][0];
}

std::string Utf8(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  // Two-byte form for code points from 0x80 below 0x800: 0xE9 becomes 0xC0|3 = 0xC3 and 0x80|0x29
  // = 0xA9.
  return std::string{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
}

}  // namespace

TEST(FileMask, AgreesWithAReferenceMatcherOnRandomCases) {
  std::mt19937 rng(20240131);
  // 'b' and 'B' test case folding and the last entry tests a two-byte character; none of them is
  // '!', ']' or '-', so generated sets are never ranges or malformed.
  const char32_t alphabet[] = {U'a', U'b', U'B', U'\u00e9'};
  for (int round = 0; round < 20000; ++round) {
    std::vector<RefToken> tokens;
    std::string maskText;
    // Masks get up to six tokens and names up to eight characters; a zero-length mask must match
    // only the empty name.
    const int len = static_cast<int>(rng() % 7);
    for (int k = 0; k < len; ++k) {
      switch (rng() % 5) {
        case 0:
          tokens.push_back({'*', {}});
          maskText += '*';
          break;
        case 1:
          tokens.push_back({'?', {}});
          maskText += '?';
          break;
        case 2: {
          const bool negated = rng() % 2;
          RefToken t{negated ? 'n' : 's', {}};
          maskText += negated ? "[!" : "[";
          for (int c = 0, count = 1 + static_cast<int>(rng() % 2); c < count; ++c) {
            t.chars.push_back(alphabet[rng() % 4]);
            maskText += Utf8(t.chars.back());
          }
          maskText += ']';
          tokens.push_back(t);
          break;
        }
        default: {
          const char32_t c = alphabet[rng() % 4];
          tokens.push_back({'l', {c}});
          maskText += Utf8(c);
        }
      }
    }
    std::u32string name;
    std::string nameText;
    for (int k = 0, n = static_cast<int>(rng() % 9); k < n; ++k) {
      name += alphabet[rng() % 4];
      nameText += Utf8(name.back());
    }
    const TFileMask mask(maskText);
    // Only match versus no match is compared, since the generated masks cannot be malformed.
    ASSERT_EQ(mask.Match(nameText) == mrMatch, RefMatch(tokens, name))
        << "mask '" << maskText << "' name '" << nameText << "'";
  }
}
