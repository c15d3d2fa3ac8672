/*
 * Checks FormatText, which fills a printf-like pattern from a braced list of integers, floating
 * values and texts. The first test covers ordinary use with flags, widths, precision and 64-bit
 * extremes. The second shows that missing, surplus or mistyped arguments, %n, %p, a lone % and
 * huge widths or precisions all give bounded text.
 */
#include "libs/res/ResFormat.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(ResFormat, FillsSpecifiersWithTypedArguments) {
  struct Case { const char* pattern; std::string expected; std::string actual; };
  const Case cases[] = {
      {"%d%%", "42%", FormatText("%d%%", {42})},
      {"%s Files, %s Folders", "3 Files, 1,024 Folders", FormatText("%s Files, %s Folders", {3, "1,024"})},
      {"%d hours %d minutes", "1 hours 1 minutes", FormatText("%d hours %d minutes", {1, 1})},
      {"%.2d:%.02d", "01:05", FormatText("%.2d:%.02d", {1, 5})},
      {"%5s|%-3s|", "   ab|x  |", FormatText("%5s|%-3s|", {"ab", "x"})},
      {"%.1f MB/sec", "2.5 MB/sec", FormatText("%.1f MB/sec", {2.5})},
      {"%lld %u", "-9223372036854775808 18446744073709551615",
       FormatText("%lld %u", {INT64_MIN, UINT64_MAX})},
      {"%x", "ff", FormatText("%x", {255})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.pattern;
}

TEST(ResFormat, HostileOrMismatchedTextsNeverCrash) {
  struct Case { const char* pattern; std::string expected; std::string actual; };
  const Case cases[] = {
      {"%s %s %s", "a  ", FormatText("%s %s %s", {"a"})},       // too few arguments
      {"%d", "text", FormatText("%d", {"text"})},                 // a text for a number
      {"%s", "7", FormatText("%s", {7})},                         // a number for a text
      {"%n%p", "%n%p", FormatText("%n%p", {1, 2})},               // never written or read through
      {"100%", "100%", FormatText("100%", {})},
      {"%", "%", FormatText("%", {})},
      {"%5", "%5", FormatText("%5", {1})},
      {"only", "only", FormatText("only", {1, 2, 3})},            // surplus arguments
  };
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.pattern;
  // A width of 999999999 is capped, so the result stays within 300 characters instead of padding
  // to the full width.
  EXPECT_LE(FormatText("%999999999d", {1}).size(), 300u);
  EXPECT_LE(FormatText("%.999999999f", {1.0}).size(), 600u);
}
