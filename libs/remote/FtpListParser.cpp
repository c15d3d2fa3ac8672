/*
 * Turns FTP listing text into TRemoteEntry values. ParseFtpListing cuts a reply body into lines
 * and drops blank lines and LIST "total" lines. It hands each remaining line to ParseMlsdLine, or
 * to ParseListLine, which picks the DOS form when the line starts with a digit and the Unix ls -l
 * form otherwise. Every date passes through ValidDate and ToUtc, so entry times are UTC seconds
 * and nothing before 1970 is accepted. The helpers hold no state; the only outside input is the
 * nowUtc the caller passes to settle the year of Unix dates shown with a clock time.
 */
#include "libs/remote/FtpListParser.h"

#include "libs/base/DateTime.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace {

// Reads exactly count decimal digits starting at from into value. It fails when the range runs
// past the end or holds any non-digit, so "2a" fails rather than giving 2; value may be partly
// written on failure.
bool Digits(std::string_view s, size_t from, size_t count, int& value) {
  if (from + count > s.size()) return false;
  value = 0;
  for (size_t i = from; i < from + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// Years before 1970 are refused because ToUtc would give negative seconds, and a seconds value of
// 60 allows a leap second. Negative fields cannot arrive, since every caller reads them with
// Digits.
bool ValidDate(int y, int mo, int d, int h, int mi, int s) {
  return y >= 1970 && IsValidDate(y, mo, d) && h <= 23 && mi <= 59 && s <= 60;
}

// Whole days since the epoch times 86400, plus the time of day. For example, 1970-01-02 00:00:30
// is one day after the epoch, so the result is 86430.
int64_t ToUtc(int y, int mo, int d, int h, int mi, int s) {
  constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 in DaysFromCivil's count
  return (DaysFromCivil(y, mo, d) - kUnixEpochDays) * 86400 + h * 3600 + mi * 60 + s;
}

// Strips only trailing CR and LF, so CRLF and LF replies parse alike. Leading, inner and trailing
// blanks stay, because names may hold them.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Splits off the next blank-separated word; `rest` starts after the blanks that follow.
std::string_view NextWord(std::string_view& rest) {
  // When rest starts with a blank, the word is empty and only the blanks are consumed, so callers
  // pass text that is already past its leading blanks.
  size_t i = 0;
  while (i < rest.size() && rest[i] != ' ' && rest[i] != '\t') ++i;
  std::string_view word = rest.substr(0, i);
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  rest.remove_prefix(i);
  return word;
}

bool ParseSize(std::string_view s, int64_t& size) {
  // More than 18 digits is refused so that size * 10 cannot overflow int64_t: 18 nines fit, but 19
  // digits could exceed the maximum.
  if (s.empty() || s.size() > 18) return false;
  size = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    size = size * 10 + (c - '0');
  }
  return true;
}

// Matches a three-letter month name case-insensitively and returns 1..12; any other word,
// including a longer or non-English name, gives 0.
int MonthOf(std::string_view m) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  if (m.size() != 3) return 0;
  for (int i = 0; i < 12; ++i) {
    bool same = true;
    for (int k = 0; k < 3; ++k)
      if (std::tolower(static_cast<unsigned char>(m[k])) != kMonths[i][k]) same = false;
    if (same) return i + 1;
  }
  return 0;
}

// Example: "-rw-r--r-- 1 u g 1234 Mar 5 10:30 a b.txt". The words after perms are 1, u, g, 1234,
// Mar, 5, 10:30 and a. The month is found at index 4, the size is words[3], and the name "a b.txt"
// is taken from the unsplit text so its blank survives.
bool ParseUnixLine(std::string_view line, int64_t nowUtc, TRemoteEntry& entry) {
  std::string_view rest = line;
  std::string_view perms = NextWord(rest);
  // Ten characters is the type letter plus nine permission letters; longer fields, such as ones
  // with a trailing ACL mark, still pass.
  if (perms.size() < 10) return false;
  const char kind = perms[0];
  if (std::string_view("-dlbcps").find(kind) == std::string_view::npos) return false;
  // links, owner, group (the group may be missing on some servers), size, month, day, time/year
  std::vector<std::string_view> words;
  // At most eight words are split: enough for links, owner, group, size, month, day, time or year,
  // and the first word of the name.
  std::string_view scan = rest;
  while (!scan.empty() && words.size() < 8) words.push_back(NextWord(scan));
  // Find the month: the size is the word before it, day and time (or year) follow, and
  // the name after them.
  for (size_t m = 1; m + 2 < words.size(); ++m) {
    // Every position holding a month name is tried in turn, so an owner or group called "may" is
    // passed over when the size, day or time beside it does not fit.
    const int month = MonthOf(words[m]);
    if (!month) continue;
    int64_t size = 0;
    if (!ParseSize(words[m - 1], size)) continue;
    int day = 0;
    const std::string_view dayText = words[m + 1];
    if (dayText.empty() || dayText.size() > 2 || !Digits(dayText, 0, dayText.size(), day)) continue;
    const std::string_view ty = words[m + 2];
    int year = 0, hour = 0, minute = 0;
    if (ty.size() == 5 && ty[2] == ':') {
      if (!Digits(ty, 0, 2, hour) || !Digits(ty, 3, 2, minute)) continue;
      // A clock time means no year was shown. The current UTC year is taken, then stepped back by
      // one when that date lies more than a day after now; for example, "Dec 30 10:00" listed in
      // early January gets the previous year.
      const time_t now = static_cast<time_t>(nowUtc);
      std::tm nowTm{};
      gmtime_r(&now, &nowTm);
      year = nowTm.tm_year + 1900;
      // A date shown with a time lies within the last year: one in the future is last year's.
      if (month < 1 || ToUtc(year, month, day, hour, minute, 0) > nowUtc + 86400) --year;
    } else if (ty.size() == 4) {
      if (!Digits(ty, 0, 4, year)) continue;
    } else {
      continue;
    }
    // Rejects impossible dates such as Feb 30, or a year before 1970; the search then goes on with
    // the next month candidate.
    if (!ValidDate(year, month, day, hour, minute, 0)) continue;
    // The name is what follows the time/year field in the original line.
    std::string_view after = rest;
    // Skips the m + 3 words up to and including the time/year field on the unsplit rest, leaving
    // the name with its inner blanks intact.
    for (size_t k = 0; k <= m + 2; ++k) NextWord(after);
    std::string_view name = after;
    if (kind == 'l') {
      // For a link, "name -> target" keeps only the part before the first " -> ".
      const size_t arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    entry = TRemoteEntry();
    entry.Name = std::string(name);
    entry.Type = kind == 'd' ? TRemoteEntryType::Folder
                 : kind == 'l' ? TRemoteEntryType::Link
                 : kind == '-' ? TRemoteEntryType::File
                               : TRemoteEntryType::Other;
    // Folders are recorded with size 0, whatever the size column shows.
    entry.Size = kind == 'd' ? 0 : size;
    entry.MTimeSec = ToUtc(year, month, day, hour, minute, 0);
    return true;
  }
  return false;
}

// Example: "12-17-26 07:13PM <DIR> name" gives month 12, day 17 and year 2000 + 26 (a two-digit
// year of 70 or more gets 1900 instead). The time 07:13PM becomes 19:13, and the result is a
// folder named "name".
bool ParseDosLine(std::string_view line, TRemoteEntry& entry) {
  // "12-17-26  07:13AM       <DIR>          name" or "... 1234 name"
  std::string_view rest = line;
  std::string_view date = NextWord(rest);
  std::string_view time = NextWord(rest);
  std::string_view sizeOrDir = NextWord(rest);
  if (date.size() != 8 && date.size() != 10) return false;
  int mo = 0, d = 0, y = 0;
  if (!Digits(date, 0, 2, mo) || date[2] != '-' || !Digits(date, 3, 2, d) || date[5] != '-') return false;
  if (!Digits(date, 6, date.size() - 6, y)) return false;
  if (date.size() == 8) y += y < 70 ? 2000 : 1900;
  int h = 0, mi = 0;
  if (time.size() < 5 || !Digits(time, 0, 2, h) || time[2] != ':' || !Digits(time, 3, 2, mi)) return false;
  // 12-hour form: 12AM becomes hour 0, 12PM becomes 0 + 12 = 12, and 1PM becomes 13.
  if (time.size() == 7) {
    const char ap = static_cast<char>(std::toupper(static_cast<unsigned char>(time[5])));
    if ((ap != 'A' && ap != 'P') || std::toupper(static_cast<unsigned char>(time[6])) != 'M') return false;
    if (h == 12) h = 0;
    if (ap == 'P') h += 12;
  } else if (time.size() != 5) {
    return false;
  }
  // An empty rest means no name followed the size field. Otherwise the name is the rest of the
  // line as it stands, blanks included.
  if (!ValidDate(y, mo, d, h, mi, 0) || rest.empty()) return false;
  entry = TRemoteEntry();
  entry.Name = std::string(rest);
  if (sizeOrDir == "<DIR>") {
    entry.Type = TRemoteEntryType::Folder;
  } else if (!ParseSize(sizeOrDir, entry.Size)) {
    return false;
  }
  entry.MTimeSec = ToUtc(y, mo, d, h, mi, 0);
  return true;
}

}  // namespace

// Any fraction after the 14 digits is ignored, so the result is whole seconds.
bool ParseFtpTimeVal(std::string_view text, int64_t& utcSeconds) {
  int y, mo, d, h, mi, s;
  if (text.size() < 14 || !Digits(text, 0, 4, y) || !Digits(text, 4, 2, mo) || !Digits(text, 6, 2, d) ||
      !Digits(text, 8, 2, h) || !Digits(text, 10, 2, mi) || !Digits(text, 12, 2, s))
    return false;
  if (!ValidDate(y, mo, d, h, mi, s)) return false;
  utcSeconds = ToUtc(y, mo, d, h, mi, s);
  return true;
}

// gmtime_r breaks the time down in UTC, the same zone ParseFtpTimeVal reads, so the two round-trip
// for valid times from 1970 on.
std::string FormatFtpTimeVal(int64_t utcSeconds) {
  time_t t = static_cast<time_t>(utcSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Example: "type=file;size=42;modify=...; a.txt". The facts end at the first blank, so the name is
// everything after it, blanks and semicolons included.
bool ParseMlsdLine(std::string_view line, TRemoteEntry& entry) {
  line = Trim(line);
  const size_t space = line.find(' ');
  if (space == std::string_view::npos || space == 0) return false;
  std::string_view facts = line.substr(0, space);
  // A line without a single fact is not an MLSD line.
  if (facts.find('=') == std::string_view::npos) return false;
  entry = TRemoteEntry();
  entry.Name = std::string(line.substr(space + 1));
  bool haveType = false;
  while (!facts.empty()) {
    const size_t semi = facts.find(';');
    std::string_view fact = facts.substr(0, semi);
    facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
    const size_t eq = fact.find('=');
    // Pieces without '=', such as the empty piece after a trailing ';', are skipped.
    if (eq == std::string_view::npos) continue;
    std::string key(fact.substr(0, eq));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value(fact.substr(eq + 1));
    std::string lower = value;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Fact names and type values compare case-insensitively. The types cdir and pdir clear the
    // name so ParseFtpListing drops them without counting, and unknown types become Other.
    if (key == "type") {
      haveType = true;
      if (lower == "file") entry.Type = TRemoteEntryType::File;
      else if (lower == "dir") entry.Type = TRemoteEntryType::Folder;
      else if (lower == "cdir" || lower == "pdir") entry.Name.clear();  // the folder itself or its parent
      else if (lower.rfind("os.unix=symlink", 0) == 0 || lower.rfind("os.unix=slink", 0) == 0)
        entry.Type = TRemoteEntryType::Link;
      else entry.Type = TRemoteEntryType::Other;
    } else if (key == "size" || key == "sizd") {
      int64_t size = 0;
      // A malformed size leaves Size at its default instead of failing the line.
      if (ParseSize(value, size)) entry.Size = size;
    } else if (key == "modify") {
      int64_t t = 0;
      if (ParseFtpTimeVal(value, t)) entry.MTimeSec = t;
    }
  }
  // Folders are forced to size 0, so a sizd fact is not kept for them.
  if (entry.Type == TRemoteEntryType::Folder) entry.Size = 0;
  // Only a type fact makes the line an entry; a line with only size or modify facts is rejected.
  return haveType;
}

bool ParseListLine(std::string_view line, int64_t nowUtc, TRemoteEntry& entry) {
  line = Trim(line);
  if (line.empty()) return false;
  // DOS lines start with the month digits, while Unix lines start with a type letter.
  if (std::isdigit(static_cast<unsigned char>(line[0]))) return ParseDosLine(line, entry);
  return ParseUnixLine(line, nowUtc, entry);
}

bool IsUsableEntryName(std::string_view name) {
  // A usable name must be one path component: "/" would reach into a subfolder, and the control
  // characters (below 0x20 and DEL) include the CR and LF that an FTP command line cannot carry.
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
  return true;
}

void ParseFtpListing(std::string_view body, bool mlsd, int64_t nowUtc, std::vector<TRemoteEntry>& entries,
                     int& skipped) {
  // skipped is only added to and never reset, so the caller sets its starting value.
  while (!body.empty()) {
    const size_t nl = body.find('\n');
    std::string_view line = body.substr(0, nl);
    body = nl == std::string_view::npos ? std::string_view() : body.substr(nl + 1);
    line = Trim(line);
    if (line.empty()) continue;
    // An ls-style "total N" header is not an entry, and it is not counted as skipped.
    if (!mlsd && line.rfind("total ", 0) == 0) continue;
    TRemoteEntry e;
    const bool ok = mlsd ? ParseMlsdLine(line, e) : ParseListLine(line, nowUtc, e);
    // ".", ".." and, in MLSD, the emptied cdir/pdir names are left out without counting. Every
    // other failed parse or unusable name adds one to skipped.
    if (ok && (e.Name == "." || e.Name == ".." || (mlsd && e.Name.empty()))) continue;
    if (!ok || !IsUsableEntryName(e.Name)) {
      ++skipped;
      continue;
    }
    entries.push_back(std::move(e));
  }
}
