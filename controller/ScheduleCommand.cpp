// quillmere schedule TASK [changes]: shows the task's schedule items and its next run;
// with options, adds items (one per option), removes items, or switches real-time
// synchronisation, then saves the task and shows the result.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controller/Command.h"
#include "controller/CommandContext.h"
#include "controller/ExitStatus.h"
#include "controller/JsonWriter.h"
#include "controller/ScheduleText.h"
#include "libs/base/DateTime.h"
#include "libs/base/StrUtils.h"
#include "libs/task/ScheduleItem.h"
#include "libs/task/Task.h"

namespace {

// Every parse error ends the command with kExitBadValue; being noreturn lets value-returning
// helpers such as the day lambda and OnOff end on it.
[[noreturn]] void Bad(const std::string& what) { throw TControllerError(kExitBadValue, what); }

// Trims before parsing but quotes the untrimmed text in the error; for example, Number("24", 0,
// 23, ...) fails on the range.
int Number(const std::string& text, int min, int max, const std::string& what) {
  int32_t n = 0;
  if (!TryStrToInt(Trim(text), n, false) || n < min || n > max)
    Bad(what + " \"" + text + "\" must be a number from " + std::to_string(min) + " to " + std::to_string(max));
  return n;
}

TDateTime ClockTime(const std::string& text) {
  const size_t colon = text.find(':');
  // A colon is required, not in first place, with exactly two characters after it: "7:05" passes,
  // while "07:5" and "12:345" fail here. An hour like "123" gets past this check and fails in
  // Number.
  if (colon == std::string::npos || colon == 0 || text.size() - colon != 3)
    Bad("time \"" + text + "\" is not HH:MM");
  const int h = Number(text.substr(0, colon), 0, 23, "hour of " + text);
  const int m = Number(text.substr(colon + 1), 0, 59, "minute of " + text);
  return EncodeTime(h, m, 0);
}

// "mon,wed", "mon-fri", "weekdays", "weekend", "all", "1-5" (1 = Monday).
std::vector<bool> Weekdays(const std::string& text) {
  static const char* const names[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
  // Matches the first three letters of the lowercased word, so "Monday" and "mon" both give 0;
  // other words are read as numbers 1 to 7, so "3" gives 2, Wednesday.
  auto day = [&](const std::string& word) -> int {
    const std::string w = LowerCase(Trim(word));
    for (int d = 0; d < 7; ++d)
      if (w.size() >= 3 && std::string(names[d]) == w.substr(0, 3)) return d;
    int32_t n = 0;
    if (TryStrToInt(w, n, false) && n >= 1 && n <= 7) return n - 1;
    Bad("\"" + word + "\" is not a day of the week (mon ... sun, or 1 ... 7)");
  };
  std::vector<bool> days(7, false);
  const std::string all = LowerCase(Trim(text));
  // These keywords are checked on the whole text before it is split into days and ranges.
  if (all == "all" || all == "daily" || all == "every") return std::vector<bool>(7, true);
  if (all == "weekdays") return {true, true, true, true, true, false, false};
  if (all == "weekend") return {false, false, false, false, false, true, true};
  // Splits the text as given; day() lowercases and trims each piece itself. Empty pieces, as in
  // "mon,,wed" or a trailing comma, are skipped.
  for (const std::string& part : SplitString(text, ",")) {
    if (Trim(part).empty()) continue;
    const size_t dash = part.find('-');
    if (dash == std::string::npos) {
      days[day(part)] = true;
      continue;
    }
    const int from = day(part.substr(0, dash)), to = day(part.substr(dash + 1));
    // Walks forward modulo 7, so a range wraps around the week: "fri-mon" sets Friday through
    // Monday, and "wed-wed" sets only Wednesday.
    for (int d = from;; d = (d + 1) % 7) {
      days[d] = true;
      if (d == to) break;
    }
  }
  // Reached with no day set only when every piece was empty, as for "," or "".
  if (std::find(days.begin(), days.end(), true) == days.end()) Bad("no day of the week given in \"" + text + "\"");
  return days;
}

// The new item points back to its task and starts switched on; the caller owns it until it is
// moved into ScheduleItems.
std::unique_ptr<TScheduleItem> NewItem(TTask& task) {
  auto item = std::make_unique<TScheduleItem>(&task);
  item->SetEnabled(true);
  return item;
}

// v is indexed by the value names each option declares in MakeScheduleCommand, such as DAYS then
// HH:MM for --weekly.
std::unique_ptr<TScheduleItem> ItemFor(TTask& task, const TOptionUse& use) {
  auto item = NewItem(task);
  const auto& v = use.Values;
  if (use.Name == "--daily") {
    item->DailyEnabled = true;
    item->DailyStartTime = ClockTime(v[0]);
  } else if (use.Name == "--weekly") {
    const std::vector<bool> d = Weekdays(v[0]);
    item->WeeklyEnabled = true;
    item->WeeklyMonday = d[0], item->WeeklyTuesday = d[1], item->WeeklyWednesday = d[2];
    item->WeeklyThursday = d[3], item->WeeklyFriday = d[4], item->WeeklySaturday = d[5], item->WeeklySunday = d[6];
    item->WeeklyStartTime = ClockTime(v[1]);
  } else if (use.Name == "--monthly") {
    item->MonthlyEnabled = true;
    item->MonthlyStartDay = Number(v[0], 1, 31, "day of the month");
    item->MonthlyStartTime = ClockTime(v[1]);
  } else if (use.Name == "--once") {
    TDateTime day = 0;
    // The length of 10 holds the text to the yyyy-mm-dd shape before TryTextToDateTime parses it.
    if (v[0].size() != 10 || !TryTextToDateTime(v[0], day)) Bad("date \"" + v[0] + "\" is not yyyy-mm-dd");
    item->OneTimeEnabled = true;
    item->OneTimeStartDay = day;
    item->OneTimeStartTime = ClockTime(v[1]);
    // Adds the date and the time of day and rejects a moment at or before now, since a one-time
    // item would never fire.
    if (day + item->OneTimeStartTime <= Now()) Bad("--once " + v[0] + " " + v[1] + " lies in the past");
  } else if (use.Name == "--every") {
    item->MinuteInterval = Number(v[0], 1, 2147483647, "minutes");
    item->SetMinuteIntervalEnabled(true);
  } else {
    // A null result is false in RunSchedule's else-if, so options that add no item, such as
    // --json, are passed over there.
    return nullptr;
  }
  return item;
}

// Four spellings are accepted each way, with case and surrounding spaces ignored.
bool OnOff(const std::string& text) {
  const std::string w = LowerCase(Trim(text));
  if (w == "on" || w == "yes" || w == "1" || w == "true") return true;
  if (w == "off" || w == "no" || w == "0" || w == "false") return false;
  Bad("--realtime takes on or off, not \"" + text + "\"");
}

// Numbers only scheduled items, in ScheduleItems order, exactly as RunSchedule builds `shown`, so
// a number printed here is the number --remove takes.
std::string Words(TTask& task, TDateTime now) {
  std::string text = "Schedule of task " + task.ID() + " (" + task.Name + "):\n";
  int n = 0;
  for (const auto& item : task.ScheduleItems) {
    if (!item->Scheduled()) continue;
    text += "  " + std::to_string(++n) + ". " + ScheduleItemWords(*item) + (item->Enabled() ? "" : " (switched off)") + "\n";
  }
  if (n == 0) text += "  (no schedule items)\n";
  text += std::string("  Real-time synchronisation: ") + (task.RealtimeEnabled ? "on" : "off") + "\n";
  // A next run of 0 means none is due.
  const TDateTime next = NextScheduledRun(task, now);
  text += "Next run: " + (next > 0 ? FormatDateTime("yyyy-mm-dd hh:nn", next) : std::string("none")) + "\n";
  return text;
}

std::string Json(TTask& task, TDateTime now) {
  TJsonWriter json;
  json.BeginObject().Field("id", task.ID()).Field("name", task.Name);
  json.Key("items").BeginArray();
  for (const auto& item : task.ScheduleItems) {
    if (!item->Scheduled()) continue;
    json.BeginObject().Field("when", ScheduleItemWords(*item)).Field("enabled", item->Enabled());
    // A switched-off item gets a null nextRun without asking it for its next sync.
    const TDateTime next = item->Enabled() ? item->GetNextSync(now) : 0;
    json.Key("nextRun");
    if (next > 0) json.String(FormatDateTime("yyyy-mm-dd hh:nn", next)); else json.Null();
    json.EndObject();
  }
  json.EndArray();
  json.Field("realtime", task.RealtimeEnabled);
  const TDateTime next = NextScheduledRun(task, now);
  json.Key("nextRun");
  if (next > 0) json.String(FormatDateTime("yyyy-mm-dd hh:nn", next)); else json.Null();
  json.EndObject();
  return json.Text();
}

// Options are read in full before anything changes on disk, so a bad value throws before the task
// is saved.
int RunSchedule(TCommandContext& context, const TParsedArgs& args) {
  TTask& task = context.FindTask(args.Arguments()[0]);
  bool changed = false;
  // Items as shown (the scheduled ones, numbered from 1); removals name those numbers.
  std::vector<TScheduleItem*> shown;
  for (const auto& item : task.ScheduleItems)
    if (item->Scheduled()) shown.push_back(item.get());
  // Holds pointers into items that ScheduleItems still owns. Numbers refer to the list as it was
  // before this call, so "--remove 1 --remove 2" takes the first two shown items, and repeated
  // pointers do no harm.
  std::vector<TScheduleItem*> removed;
  std::vector<std::unique_ptr<TScheduleItem>> added;
  for (const TOptionUse& use : args.Uses()) {
    if (use.Name == "--remove") {
      const std::string which = LowerCase(Trim(use.Values[0]));
      if (which == "all") {
        removed.insert(removed.end(), shown.begin(), shown.end());
      } else {
        // With nothing scheduled, a numbered removal fails here rather than with a range of 1 to
        // 0, while "--remove all" passes and still counts as a change.
        if (shown.empty()) Bad("task " + task.ID() + " has no schedule items to remove");
        const int n = Number(use.Values[0], 1, static_cast<int>(shown.size()), "schedule item");
        removed.push_back(shown[n - 1]);
      }
      changed = true;
    } else if (use.Name == "--realtime") {
      task.RealtimeEnabled = OnOff(use.Values[0]);
      changed = true;
    } else if (auto item = ItemFor(task, use)) {
      added.push_back(std::move(item));
      changed = true;
    }
  }
  if (changed) {
    // Writability is demanded only when something changes, so showing a schedule works without it.
    context.RequireWritable();
    auto& items = task.ScheduleItems;
    // Unscheduled items (a new task's empty one) and removed ones go; the added follow.
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const std::unique_ptr<TScheduleItem>& item) {
                                 return !item->Scheduled() ||
                                        std::find(removed.begin(), removed.end(), item.get()) != removed.end();
                               }),
                items.end());
    // New items go after the kept ones, in the order their options were given, and are numbered
    // that way in the listing that follows.
    for (auto& item : added) items.push_back(std::move(item));
    context.SaveTask(task, false);
  }
  // One moment serves both the listing and the next-run figures, so they agree.
  const TDateTime now = Now();
  context.Print(args.Has("--json") ? Json(task, now) : Words(task, now));
  return 0;
}

TCommandSpec MakeScheduleCommand() {
  TCommandSpec spec;
  spec.Name = "schedule";
  spec.Order = 70;
  spec.Summary = "show, add and remove the schedule items of a task; print its next run";
  spec.Usage = "TASK [--daily HH:MM] [--weekly DAYS HH:MM] [--monthly DAY HH:MM] [--once DATE HH:MM]\n"
               "       [--every MINUTES] [--realtime on|off] [--remove N|all] [--json]";
  spec.Description =
      "Each --daily, --weekly, --monthly, --once and --every adds one schedule item.\n"
      "DAYS: mon,wed,fri or mon-fri, weekdays, weekend, all (or 1-7, 1 = Monday).\n"
      "DATE: yyyy-mm-dd. --remove N removes item N as listed (--remove all: every item).\n"
      "Schedules are acted on by the schedule service (corvale).";
  spec.Options = {
      {"--daily", {"HH:MM"}, "run every day at that time", true},
      {"--weekly", {"DAYS", "HH:MM"}, "run on those days of the week at that time", true},
      {"--monthly", {"DAY", "HH:MM"}, "run on that day of each month at that time", true},
      {"--once", {"DATE", "HH:MM"}, "run once on that date at that time", true},
      {"--every", {"MINUTES"}, "run every so many minutes", true},
      {"--realtime", {"on|off"}, "synchronise changes as they happen"},
      {"--remove", {"N|all"}, "remove schedule item N (as listed), or all of them", true},
      {"--json", {}, "print a JSON object instead of words"},
  };
  // TASK is the one and only argument, so Arguments()[0] always exists in RunSchedule.
  spec.MinArguments = spec.MaxArguments = 1;
  spec.Run = RunSchedule;
  return spec;
}

const TCommandRegistration kRegistration(MakeScheduleCommand);

}  // namespace
