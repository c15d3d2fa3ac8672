/*
 * Writes and reads a task's schedule file, one INI section per item plus MiscOpts for the event
 * triggers, and converts the older shared schedule.ini into per-task files. Writing, reading and
 * converting all walk the same weekday table, so their key names agree. Conversion runs only while
 * no Schedule folder exists, and it ends by renaming the old file.
 */
#include "libs/task/ScheduleFile.h"

#include "libs/base/StrUtils.h"
#include "libs/config/IniFileEx.h"
#include "platform/Folders.h"

namespace {

constexpr const char* kMiscOpts = "MiscOpts";
// Owner read and write only, for the task's file and for each converted file.
constexpr int kPrivateMode = 0600;

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The seconds (and milliseconds) of a start time are cut: schedules run on the minute.
TDateTime WithoutSeconds(TDateTime dt) { return TruncToMinute(dt); }

// Weekday keys in item order; Thursday's key is spelled as the file format has it.
struct TWeekdayKey {
  const char* key;
  // Points at the item's flag for that day, so one loop reads, writes or copies all seven days.
  bool TScheduleItem::*field;
};
constexpr TWeekdayKey kWeekdays[] = {
    {"Monday", &TScheduleItem::WeeklyMonday},     {"Tuesday", &TScheduleItem::WeeklyTuesday},
    {"Wednesday", &TScheduleItem::WeeklyWednesday}, {"Thrusday", &TScheduleItem::WeeklyThursday},
    {"Friday", &TScheduleItem::WeeklyFriday},     {"Saturday", &TScheduleItem::WeeklySaturday},
    {"Sunday", &TScheduleItem::WeeklySunday},
};

// A legacy section's ID names a file in the schedule folder: it must stay a plain name.
bool IsPlainFileName(const std::string& name) {
  // Rejects empty names, dot entries, and names with a slash or an embedded NUL, so folder + ID
  // cannot point outside the schedule folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

bool WriteScheduleFile(const std::string& path, const TScheduleItemList& items,
                       const TScheduleEvents& events, bool realtimeEnabled, std::string* error) {
  TIniFileEx ini(path);
  ini.SetFileMode(kPrivateMode);
  std::vector<std::string> old;
  ini.ReadSections(old);
  // Every section already in the file is erased first, so items removed from the task do not
  // survive in the file.
  for (const auto& section : old) ini.EraseSection(section);

  for (const auto& item : items) {
    const std::string& s = item->ID;
    ini.WriteBool(s, "DailyEnabled", item->DailyEnabled);
    ini.WriteFloat(s, "DailyStartTime", item->DailyStartTime);
    ini.WriteBool(s, "WeeklyEnabled", item->WeeklyEnabled);
    ini.WriteFloat(s, "WeeklyStartTime", item->WeeklyStartTime);
    for (const auto& day : kWeekdays) ini.WriteBool(s, day.key, (*item).*day.field);
    ini.WriteBool(s, "MonthlyEnabled", item->MonthlyEnabled);
    ini.WriteFloat(s, "MonthlyStartTime", item->MonthlyStartTime);
    ini.WriteInteger(s, "MonthlyStartDay", item->MonthlyStartDay);
    ini.WriteBool(s, "OneTimeEnabled", item->OneTimeEnabled);
    ini.WriteFloat(s, "OneTimeStartTime", item->OneTimeStartTime);
    ini.WriteFloat(s, "OneTimeStartDay", item->OneTimeStartDay);
    ini.WriteBool(s, "MinuteIntervalEnabled", item->MinuteIntervalEnabled());
    ini.WriteInteger(s, "MinuteInterval", item->MinuteInterval);
    ini.WriteBool(s, "RealTimeEnabled", realtimeEnabled);
    ini.WriteBool(s, "Enabled", item->Enabled());
  }
  ini.WriteBool(kMiscOpts, "OnLogoff", events.OnLogoff);
  ini.WriteBool(kMiscOpts, "OnShutdown", events.OnShutdown);
  ini.WriteBool(kMiscOpts, "OnStartup", events.OnStartup);
  ini.WriteBool(kMiscOpts, "OnInsertion", events.OnInsertion);
  if (ini.UpdateFile()) return true;
  if (error) *error = ini.LastError();
  return false;
}

void ReadScheduleFile(const std::string& path, TTask* task, TScheduleItemList& items,
                      TScheduleEvents& events) {
  items.clear();
  // Events are reset to all false before reading, so a file without a MiscOpts section leaves no
  // trigger on.
  events = TScheduleEvents();
  const TIniFileEx ini(path);
  std::vector<std::string> sections;
  ini.ReadSections(sections);
  const TDateTime now = Now();
  for (const auto& s : sections) {
    // The events section is matched ignoring case; every other section, whatever its name, becomes
    // an item.
    if (SameText(s, kMiscOpts)) {
      events.OnLogoff = ini.ReadBool(s, "OnLogoff", false);
      events.OnShutdown = ini.ReadBool(s, "OnShutdown", false);
      events.OnStartup = ini.ReadBool(s, "OnStartup", false);
      events.OnInsertion = ini.ReadBool(s, "OnInsertion", false);
      continue;
    }
    auto item = std::make_unique<TScheduleItem>(task);
    item->ID = s;
    item->DailyEnabled = ini.ReadBool(s, "DailyEnabled", false);
    // A missing start time defaults to now, cut to the minute: read at 08:30:45, it becomes
    // 08:30:00.
    item->DailyStartTime = WithoutSeconds(ini.ReadFloat(s, "DailyStartTime", now));
    item->WeeklyEnabled = ini.ReadBool(s, "WeeklyEnabled", false);
    item->WeeklyStartTime = WithoutSeconds(ini.ReadFloat(s, "WeeklyStartTime", now));
    for (const auto& day : kWeekdays) (*item).*day.field = ini.ReadBool(s, day.key, false);
    item->MonthlyEnabled = ini.ReadBool(s, "MonthlyEnabled", false);
    item->MonthlyStartTime = WithoutSeconds(ini.ReadFloat(s, "MonthlyStartTime", now));
    item->MonthlyStartDay = ini.ReadInteger(s, "MonthlyStartDay", 0);
    item->OneTimeEnabled = ini.ReadBool(s, "OneTimeEnabled", false);
    item->OneTimeStartTime = WithoutSeconds(ini.ReadFloat(s, "OneTimeStartTime", now));
    // The one-time day is kept as read, seconds included; only its date is combined with the start
    // time.
    item->OneTimeStartDay = ini.ReadFloat(s, "OneTimeStartDay", now);
    item->SetMinuteIntervalEnabled(ini.ReadBool(s, "MinuteIntervalEnabled", false));
    item->MinuteInterval = ini.ReadInteger(s, "MinuteInterval", 0);
    item->AutoShutdown = ini.ReadBool(s, "Shutdown", false);
    // Items read from the file are always enabled, whatever their Enabled key says.
    item->SetEnabled(true);
    items.push_back(std::move(item));
  }
  // An empty or missing file still yields one fresh item, so callers always get at least one.
  if (items.empty()) items.push_back(std::make_unique<TScheduleItem>(task));
}

bool ConvertLegacySchedules(const std::string& configFolder,
                            const std::function<std::string()>& scheduleFolder) {
  const std::string config = WithSlash(configFolder);
  const std::string legacy = config + "schedule.ini";
  // An existing Schedule folder means the conversion already ran, and no schedule.ini means there
  // is nothing to convert. In either case scheduleFolder is not called, so no folder is created.
  if (platform::FolderExists(config + "Schedule") || !platform::FileExists(legacy)) return false;

  const std::string folder = WithSlash(scheduleFolder());
  const TIniFileEx source(legacy);
  std::vector<std::string> sections;
  source.ReadSections(sections);
  const TDateTime now = Now();
  for (const auto& s : sections) {
    // A section without an ID key is written to a file named Unknown_ID.
    const std::string fileId = source.ReadString(s, "ID", "Unknown_ID");
    if (!IsPlainFileName(fileId)) continue;
    const std::string id = source.ReadString(s, "ID", "");
    TIniFileEx target(folder + fileId);
    target.SetFileMode(kPrivateMode);
    // Each copier reads a key from the old section and writes it under the same key into the new
    // file. A missing time defaults to now, a missing flag to false and a missing number to 0.
    auto copyBool = [&](const char* key) { target.WriteBool(id, key, source.ReadBool(s, key, false)); };
    auto copyTime = [&](const char* key) { target.WriteFloat(id, key, source.ReadFloat(s, key, now)); };
    auto copyInt = [&](const char* key) { target.WriteInteger(id, key, source.ReadInteger(s, key, 0)); };
    copyBool("DailyEnabled");
    copyTime("DailyStartTime");
    copyBool("WeeklyEnabled");
    copyTime("WeeklyStartTime");
    for (const auto& day : kWeekdays) copyBool(day.key);
    copyBool("MonthlyEnabled");
    copyTime("MonthlyStartTime");
    copyInt("MonthlyStartDay");
    copyBool("OneTimeEnabled");
    copyTime("OneTimeStartTime");
    copyTime("OneTimeStartDay");
    copyBool("MinuteIntervalEnabled");
    copyInt("MinuteInterval");
    copyBool("RealTimeEnabled");
    copyBool("Enabled");
    target.UpdateFile();
  }
  // The renamed file stays as a record, and the next call returns false at the existence check.
  platform::RenameFile(legacy, config + "schedule(Converted).ini");
  return true;
}
