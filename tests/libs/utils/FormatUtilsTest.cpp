#include "libs/utils/FormatUtils.h"

#include <gtest/gtest.h>

#include "platform/SystemInfo.h"

TEST(FormatUtils, CapitalizeWords) {
  struct Case { const char* text; const char* expected; } cases[] = {
      {"hello big world", "Hello Big World"},
      {"\xC3\xA9lan", "\xC3\xA9lan"},  // élan: not ASCII, unchanged
      {"my file name.txt", "My File Name.txt"},
      {"name-with-dash", "Name-with-dash"},
      {"  two  blanks", "  Two  Blanks"},
      {"tab\tsep", "Tab\tsep"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CapitalizeWords(c.text), c.expected) << c.text;
}

TEST(FormatUtils, FormatThousands) {
  struct Case { int64_t value; const char* sep; const char* expected; } cases[] = {
      {1234567, ",", "1,234,567"}, {999, ",", "999"},       {1000, ",", "1,000"},
      {0, ",", "0"},               {123456, ".", "123.456"}, {-123456, ",", "-123,456"},
      {INT64_MIN, ",", "-9,223,372,036,854,775,808"},
      {1234567, "\xE2\x80\xAF", "1\xE2\x80\xAF" "234\xE2\x80\xAF" "567"},  // narrow no-break space
  };
  for (const Case& c : cases) EXPECT_EQ(FormatThousands(c.value, c.sep), c.expected) << c.value;
  // The locale form never leaves the digits ungrouped.
  EXPECT_EQ(FormatThousands(999), "999");
  EXPECT_GT(FormatThousands(1234567).size(), 7u);
}

TEST(FormatUtils, LocaleSeparator) {
  EXPECT_EQ(platform::ThousandsSeparatorOfLocale("C"), "");
  EXPECT_EQ(platform::ThousandsSeparatorOfLocale("no_SUCH.locale"), "");
}

TEST(FormatUtils, FormatByteSize) {
  struct Case { int64_t value; const char* expected; } cases[] = {
      {0, "0 bytes"},           {1023, "1023 bytes"},          {1024, "1.00 KB"},
      {1536, "1.50 KB"},        {1536000, "1.46 MB"},          {12345678, "11.7 MB"},
      {123456789, "117 MB"},    {1048575, "1023 KB"},          {1073741824, "1.00 GB"},
      {INT64_MAX, "7.99 EB"},   {-2048, "-2.00 KB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.value), c.expected) << c.value;
}
