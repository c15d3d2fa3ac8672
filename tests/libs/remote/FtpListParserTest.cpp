/*
 * Checks the FTP listing parsers against fixed lines. ParseMlsdLine reads machine-readable fact
 * lists, and ParseListLine reads Unix and DOS style lines against a fixed current time.
 * ParseFtpListing splits a whole body at line ends, keeps the usable entries and counts some of
 * the dropped lines as skipped. ParseFtpTimeVal and FormatFtpTimeVal convert the 14-digit time
 * values both ways.
 */
#include "libs/remote/FtpListParser.h"

#include <gtest/gtest.h>

namespace {

// A fixed current time, passed to ParseListLine as its reference, so that Unix dates without a
// year resolve the same way on every run.
const int64_t kNow = 1781481600;  // 2026-06-15 00:00:00 UTC

TEST(FtpListParser, MlsdFactsGiveTypeSizeAndTimeToTheSecond) {
  // The cases cover facts in any order and a fact name in mixed case ("Type"). A fraction after
  // the seconds is dropped, and the name is everything after the "; " separator, blanks included.
  // The size 5000000000 checks that sizes beyond 32 bits survive.
  struct Case {
    const char* line;
    TRemoteEntryType type;
    int64_t size;
    int64_t mtime;
    const char* name;
  } cases[] = {
      {"modify=20261217071342;perm=radfwMT;size=3;type=file;unique=fe00g; a.txt", TRemoteEntryType::File, 3,
       1797491622, "a.txt"},
      {"type=dir;modify=20200101000000; sub dir", TRemoteEntryType::Folder, 0, 1577836800, "sub dir"},
      {"Type=OS.unix=symlink;size=7;modify=20200101000000.123; link", TRemoteEntryType::Link, 7, 1577836800, "link"},
      {"type=file;size=5000000000;modify=20200101000001; big", TRemoteEntryType::File, 5000000000, 1577836801, "big"},
  };
  for (const Case& c : cases) {
    TRemoteEntry e;
    ASSERT_TRUE(ParseMlsdLine(c.line, e)) << c.line;
    EXPECT_EQ(e.Type, c.type) << c.line;
    EXPECT_EQ(e.Size, c.size) << c.line;
    EXPECT_EQ(e.MTimeSec, c.mtime) << c.line;
    EXPECT_EQ(e.Name, c.name) << c.line;
  }
}

TEST(FtpListParser, UnixAndDosListLines) {
  // The cases cover a line with an owner column and no group, a link whose "-> target" is cut from
  // the name, and DOS lines with two- and four-digit years; a folder's 4096 or <DIR> gives size 0.
  struct Case {
    const char* line;
    TRemoteEntryType type;
    int64_t size;
    const char* name;
  } cases[] = {
      {"-rw-r--r--   1 owner    group        1234 Jan 02  2024 report final.txt", TRemoteEntryType::File, 1234,
       "report final.txt"},
      {"drwxr-xr-x 2 owner group 4096 Mar 14 10:30 docs", TRemoteEntryType::Folder, 0, "docs"},
      {"lrwxrwxrwx 1 owner group 9 Mar 14 10:30 current -> releases/1", TRemoteEntryType::Link, 9, "current"},
      {"-rw-r--r-- 1 ftp 5 Mar 14 10:30 nogroup", TRemoteEntryType::File, 5, "nogroup"},
      {"12-17-26  07:13PM       <DIR>          Program Files", TRemoteEntryType::Folder, 0, "Program Files"},
      {"01-02-2024  11:05AM             1048576 data.bin", TRemoteEntryType::File, 1048576, "data.bin"},
  };
  for (const Case& c : cases) {
    TRemoteEntry e;
    ASSERT_TRUE(ParseListLine(c.line, kNow, e)) << c.line;
    EXPECT_EQ(e.Type, c.type) << c.line;
    EXPECT_EQ(e.Size, c.size) << c.line;
    EXPECT_EQ(e.Name, c.name) << c.line;
    EXPECT_GT(e.MTimeSec, 0) << c.line;
  }
  TRemoteEntry e;
  // PM adds 12 hours: 1797534780 minus the MLSD case's 1797491622 is 43158 s, the 11:59:18 between
  // 07:13:42 and 19:13:00.
  ASSERT_TRUE(ParseListLine("12-17-26  07:13PM  5 x", kNow, e));
  EXPECT_EQ(e.MTimeSec, 1797534780);  // 2026-12-17 19:13 UTC
  // A Unix date with a time but in the future belongs to last year.
  ASSERT_TRUE(ParseListLine("-rw-r--r-- 1 o g 1 Dec 20 10:00 x", kNow, e));
  // 1766224800 lies before kNow (1781481600), which the same day and time in kNow's year would
  // not.
  EXPECT_EQ(e.MTimeSec, 1766224800);  // 2025-12-20 10:00 UTC
}

TEST(FtpListParser, LinesThatAreNoEntriesAndUnusableNamesAreSkipped) {
  const std::string body =
      "total 12\r\n"
      "drwxr-xr-x 2 o g 4096 Mar 14 10:30 .\r\n"
      "drwxr-xr-x 2 o g 4096 Mar 14 10:30 ..\r\n"
      "-rw-r--r-- 1 o g 3 Mar 14 10:30 good.txt\r\n"
      "this line parses as nothing\r\n"
      "-rw-r--r-- 1 o g 3 Mar 14 10:30 bad\x01name\r\n"
      "-rw-r--r-- 1 o g 3 Mar 14 10:30 dir/escape\r\n"
      "-rw-r--r-- 1 o g 3 Mar 14 10:30 caf\xe9.txt\r\n";
  std::vector<TRemoteEntry> entries;
  int skipped = 0;
  // The flag is false here for list lines and true below for the MLSD body.
  ParseFtpListing(body, false, kNow, entries, skipped);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Name, "good.txt");
  EXPECT_EQ(entries[1].Name, "caf\xe9.txt");  // not UTF-8, kept byte for byte
  // Six lines are dropped but only three are counted, so not every dropped line counts as skipped.
  EXPECT_EQ(skipped, 3);

  entries.clear();
  skipped = 0;
  ParseFtpListing("type=cdir; /x\r\ntype=pdir; ..\r\ntype=file;size=1; ../up\r\ntype=file;size=1; ok\r\n", true,
                  kNow, entries, skipped);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Name, "ok");
  EXPECT_EQ(skipped, 1);
}

TEST(FtpListParser, TimeValRoundTrip) {
  int64_t t = 0;
  // A leap day passes the date check, while a 13-digit value and month 13 fail.
  ASSERT_TRUE(ParseFtpTimeVal("20200229235959", t));
  EXPECT_EQ(FormatFtpTimeVal(t), "20200229235959");
  EXPECT_FALSE(ParseFtpTimeVal("2020022923595", t));
  EXPECT_FALSE(ParseFtpTimeVal("20201329235959", t));
}

}  // namespace
