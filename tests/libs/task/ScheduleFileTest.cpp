/*
 * Tests reading and writing per-task schedule files. Each file is INI-style text with one section
 * per schedule item and a MiscOpts section for event flags. The tests also cover the one-time
 * conversion of a legacy schedule.ini into a folder of such files. The write test round-trips a
 * full item and an empty one. The fixture test feeds missing, malformed and binary files to the
 * reader, and the legacy test checks that conversion runs once and keeps IDs inside the folder.
 */
#include "libs/task/ScheduleFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/Folders.h"
#include "tests/support/TempDir.h"

namespace {

// Returns the permission bits of the file, masked with 07777 so file type bits are dropped, or -1
// when stat fails.
int FileMode(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

}  // namespace

TEST(ScheduleFile, WrittenItemsReadBackPrivately) {
  TempDir dir;
  const std::string path = dir / "0012";
  WriteTextFile(path, "[stale-item]\nDailyEnabled=1\n");  // replaced, not merged

  TScheduleItemList items;
  auto a = std::make_unique<TScheduleItem>();
  a->ID = "{A}";
  a->DailyEnabled = true;
  a->DailyStartTime = EncodeDateTime(2013, 3, 4, 10, 30, 0);
  a->WeeklyEnabled = true;
  a->WeeklyThursday = a->WeeklySunday = true;
  a->WeeklyStartTime = EncodeDateTime(2013, 3, 4, 8, 15, 0);
  a->MonthlyEnabled = true;
  a->MonthlyStartDay = 31;
  a->MonthlyStartTime = EncodeDateTime(2013, 3, 4, 6, 0, 0);
  a->OneTimeEnabled = true;
  a->OneTimeStartDay = EncodeDate(2014, 1, 2);
  a->OneTimeStartTime = EncodeDateTime(2013, 3, 4, 23, 59, 0);
  a->SetMinuteIntervalEnabled(true);
  a->MinuteInterval = 15;
  a->SetEnabled(true);
  items.push_back(std::move(a));
  auto b = std::make_unique<TScheduleItem>();
  b->ID = "{B}";
  items.push_back(std::move(b));
  TScheduleEvents events;
  events.OnShutdown = events.OnInsertion = true;
  std::string error;
  // After the write, the old file's stale section is gone and the file has mode 0600.
  ASSERT_TRUE(WriteScheduleFile(path, items, events, true, &error)) << error;
  EXPECT_EQ(FileMode(path), 0600);
  const std::string text = ReadTextFile(path);
  EXPECT_EQ(text.find("stale-item"), std::string::npos);
  // The key spelling "Thrusday" is pinned exactly as written, and the legacy fixture below uses
  // the same key.
  EXPECT_NE(text.find("Thrusday=1"), std::string::npos);
  EXPECT_NE(text.find("RealTimeEnabled=1"), std::string::npos);
  // The events section comes after the last item's section.
  EXPECT_LT(text.find("[{B}]"), text.find("[MiscOpts]"));

  TScheduleItemList read;
  TScheduleEvents readEvents;
  ReadScheduleFile(path, nullptr, read, readEvents);
  ASSERT_EQ(read.size(), 2u);
  const TScheduleItem& r = *read[0];
  EXPECT_EQ(r.ID, "{A}");
  EXPECT_TRUE(r.DailyEnabled && r.WeeklyEnabled && r.MonthlyEnabled && r.OneTimeEnabled);
  EXPECT_EQ(DateTimeToText(r.DailyStartTime), "2013-03-04 10:30:00");
  EXPECT_TRUE(r.WeeklyThursday && r.WeeklySunday);
  EXPECT_FALSE(r.WeeklyMonday || r.WeeklyTuesday || r.WeeklyWednesday || r.WeeklyFriday ||
               r.WeeklySaturday);
  EXPECT_EQ(r.MonthlyStartDay, 31);
  EXPECT_EQ(DateTimeToText(r.OneTimeStartDay), "2014-01-02");
  EXPECT_TRUE(r.MinuteIntervalEnabled());
  EXPECT_EQ(r.MinuteInterval, 15);
  EXPECT_TRUE(r.Enabled());
  EXPECT_EQ(read[1]->ID, "{B}");
  // An item with nothing enabled reads back as not scheduled.
  EXPECT_FALSE(read[1]->Scheduled());
  EXPECT_TRUE(readEvents.OnShutdown && readEvents.OnInsertion);
  EXPECT_FALSE(readEvents.OnLogoff || readEvents.OnStartup);
}

TEST(ScheduleFile, ReadingFixtures) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    const char* firstId;  // "" = the one new item of a file without items
    bool daily;
    bool onStartup;
  } cases[] = {
      {"missing file", nullptr, "", false, false},
      {"item and events", "[{X}]\nDailyEnabled=1\n[miscopts]\nOnStartup=1\n", "{X}", true, true},
      {"only events", "[MiscOpts]\nOnStartup=1\n", "", false, true},
      {"wrong types", "[{X}]\nDailyEnabled=yes\nDailyStartTime=noon\nMonthlyStartDay=x\n", "{X}", false, false},
      {"garbage lines", "junk\n[{X}]\nDailyEnabled=1\n=1\n[{Y}\n[]\n", "{X}", true, false},
      {"binary", "\x01\x02[\xff\xfe]\n\x00zz", "\xff\xfe", false, false},
  };
  // Each case gets its own temporary folder, so no file carries over between cases.
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir / "0001";
    if (c.content) WriteTextFile(path, c.content);
    TScheduleItemList items;
    TScheduleEvents events;
    // Reading resets every event flag and does not only set the ones it finds.
    events.OnLogoff = true;  // cleared by the read
    ReadScheduleFile(path, nullptr, items, events);
    // Even a missing, event-only or binary file yields an item. In the binary case the bracketed
    // bytes are still taken as a section name. "[miscopts]" is matched ignoring case, and "yes"
    // does not read as true.
    ASSERT_FALSE(items.empty()) << c.name;
    if (*c.firstId) EXPECT_EQ(items[0]->ID, c.firstId) << c.name;
    else EXPECT_EQ(items.size(), 1u) << c.name;
    EXPECT_EQ(items[0]->DailyEnabled, c.daily) << c.name;
    EXPECT_EQ(events.OnStartup, c.onStartup) << c.name;
    EXPECT_FALSE(events.OnLogoff) << c.name;
  }
  TempDir dir;
  // 41337 is 2013-03-04 and .50059 of a day is 43250.976 seconds, which is 12:00:50.976.
  WriteTextFile(dir / "s", "[{X}]\nDailyEnabled=1\nDailyStartTime=41337.50059\n");
  TScheduleItemList items;
  TScheduleEvents events;
  ReadScheduleFile(dir / "s", nullptr, items, events);
  ASSERT_EQ(items.size(), 1u);
  // The read drops those 50.976 seconds, so 12:00:00 remains.
  EXPECT_EQ(DateTimeToText(items[0]->DailyStartTime), "2013-03-04 12:00:00");  // seconds cut
  // A read item with a run kind enabled counts as enabled, even though the file has no enable key.
  EXPECT_TRUE(items[0]->Enabled());
}

TEST(ScheduleFile, LegacyFileIsConvertedOnce) {
  TempDir config;
  // Three legacy sections are keyed by ID, and the "../../escape" ID must not produce a file
  // outside the Schedule folder.
  WriteTextFile(config / "schedule.ini",
                "[Schedule1]\nID=0012\nDailyEnabled=1\nDailyStartTime=41337.25\nThrusday=1\n"
                "[Schedule2]\nID=0013\nMinuteIntervalEnabled=1\nMinuteInterval=20\n"
                "[Evil]\nID=../../escape\nDailyEnabled=1\n");
  int asked = 0;
  // The callback counts its calls and creates the Schedule folder, so the test can assert the
  // conversion asks for it only once.
  auto scheduleFolder = [&] {
    ++asked;
    platform::ForceFolders(config / "Schedule");
    return config / "Schedule/";
  };
  EXPECT_TRUE(ConvertLegacySchedules(config.Path() + "/", scheduleFolder));
  EXPECT_EQ(asked, 1);
  // On success the legacy file is renamed to schedule(Converted).ini, not deleted.
  EXPECT_FALSE(PathExists(config / "schedule.ini"));
  EXPECT_TRUE(PathExists(config / "schedule(Converted).ini"));
  EXPECT_FALSE(PathExists(config.Path() + "/../escape"));
  EXPECT_EQ(FileMode(config / "Schedule/0012"), 0600);

  TScheduleItemList items;
  TScheduleEvents events;
  ReadScheduleFile(config / "Schedule/0012", nullptr, items, events);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->ID, "0012");
  EXPECT_TRUE(items[0]->DailyEnabled);
  // 41337.25 is a quarter day after midnight on 2013-03-04, so 06:00.
  EXPECT_EQ(DateTimeToText(items[0]->DailyStartTime), "2013-03-04 06:00:00");
  EXPECT_TRUE(items[0]->WeeklyThursday);
  // Reading a second file into the same list leaves one item, so the read replaces the list's
  // contents.
  ReadScheduleFile(config / "Schedule/0013", nullptr, items, events);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0]->MinuteIntervalEnabled());
  EXPECT_EQ(items[0]->MinuteInterval, 20);

  // A second conversion does nothing: the folder exists now.
  WriteTextFile(config / "schedule.ini", "[S]\nID=0014\n");
  // The Schedule folder exists now, so conversion returns false without calling the callback and
  // leaves the new schedule.ini unconverted.
  EXPECT_FALSE(ConvertLegacySchedules(config.Path(), scheduleFolder));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(PathExists(config / "Schedule/0014"));
}
