/*
 * Tests the string helpers with GoogleTest: ASCII-only case folding, integer and float parsing
 * that reports failure, UTF-8/UTF-16 conversion and validation, and splitting, trimming, replacing
 * and formatting. The tests share no state.
 */
#include "libs/base/StrUtils.h"

#include <gtest/gtest.h>

TEST(StrUtils, AsciiCaseFoldingLeavesOtherBytesAlone) {
  EXPECT_EQ(LowerCase("ABC-xyz-\xC3\x84"), "abc-xyz-\xC3\x84");
  EXPECT_TRUE(SameText("Config.INI", "config.ini"));
  EXPECT_FALSE(SameText("\xC3\x84", "\xC3\xA4"));  // Ä and ä are not folded
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_TRUE(StartsText("FTP://", "ftp://host"));
  EXPECT_TRUE(EndsText(".TASK", "0001.task"));
}

TEST(StrUtils, IntegerConversion) {
  // Hex text is read as 32 raw bits, so "0xFFFFFFFF" gives -1. Decimal text outside the int32
  // range fails instead, so "2147483648" is rejected while "-2147483648" parses.
  struct Case { const char* text; bool ok; int32_t value; } cases[] = {
      {"42", true, 42}, {" -7 ", true, -7}, {"0x1F", true, 31}, {"$ff", true, 255},
      {"0xFFFFFFFF", true, -1}, {"", false, 0}, {"12a", false, 0}, {"yes", false, 0},
      {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN}, {"0x", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // The Def variants return the given default when parsing fails.
  EXPECT_EQ(StrToIntDef("nope", 9), 9);
  EXPECT_EQ(StrToInt64Def("4294967296", 0), 4294967296LL);
}

TEST(StrUtils, FloatsUseADotWhateverTheLocale) {
  double v = 0;
  ASSERT_TRUE(TryStrToFloat("1.5", v));
  EXPECT_EQ(v, 1.5);
  // A comma is not a decimal separator, so "1,5" must fail rather than parse a prefix.
  EXPECT_FALSE(TryStrToFloat("1,5", v));
  EXPECT_EQ(FloatToStr(41335.25), "41335.25");
}

TEST(StrUtils, Utf16RoundTripAndInvalidBytes) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  // a, é and € take one UTF-16 unit each and the emoji takes a surrogate pair, so 1+1+1+2 = 5.
  EXPECT_EQ(Utf8ToUtf16(text).size(), 5u);
  EXPECT_EQ(Utf16LEBytesToUtf8(Utf8ToUtf16LEBytes(text)), text);
  EXPECT_EQ(Utf8ToUtf16LEBytes("A"), std::string("A\0", 2));
  EXPECT_FALSE(IsValidUtf8("bad\xFFname"));
  // Each invalid byte becomes the U+FFFD replacement character.
  EXPECT_EQ(SanitizeUtf8("bad\xFFname"), "bad\xEF\xBF\xBDname");
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));  // overlong "/"
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
}

TEST(StrUtils, SplitTrimReplace) {
  // Empty fields are kept, including a trailing one, so "a||b|" yields four parts.
  EXPECT_EQ(SplitString("a||b|", "|"), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(Trim("  x y \t"), "x y");
  // The final true makes the match ignore case, so both spellings are replaced.
  EXPECT_EQ(StringReplaceAll("%FN%-%fn%", "%FN%", "n", true), "n-n");
  EXPECT_EQ(StringReplaceAll("%FN%-%fn%", "%FN%", "n"), "n-%fn%");
  EXPECT_EQ(NameOfLine("a=b=c"), "a");
  EXPECT_EQ(ValueOfLine("a=b=c"), "b=c");
  EXPECT_EQ(Format("%.4d|%s", 7, "x"), "0007|x");
}
