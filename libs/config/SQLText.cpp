/*
 * Loads named SQL texts from a file with marker lines and substitutes fixed ordinals for symbolic
 * names in them. LoadSQLTextFrom reads and splits the file, joins the lines between the markers,
 * and hands the result to ReplaceSQLPlaceholders. That function scans the text against the table
 * that Placeholders builds once.
 */
#include "libs/config/SQLText.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "libs/base/StrUtils.h"
#include "platform/AtomicFile.h"
#include "platform/Process.h"

namespace {

// Ordinals of the file-item actions and states; fixed, as they are stored in databases.
const std::vector<std::pair<std::string, std::string>>& Placeholders() {
  static const std::vector<std::pair<std::string, std::string>> table = [] {
    std::vector<std::pair<std::string, std::string>> t = {
        {"ConflictSQL", ""},           {"faNone", "0"},
        {"faAddTarget", "1"},          {"faUpdateTarget", "2"},
        {"faDeleteTarget", "3"},       {"faAddSource", "4"},
        {"faUpdateSource", "5"},       {"faDeleteSource", "6"},
        {"faSkip", "7"},               {"faRenameSource", "8"},
        {"faRenameTarget", "9"},       {"faConflictUpdateSource", "10"},
        {"faConflictUpdateTarget", "11"}, {"faConflictSkip", "12"},
        {"faSkipChangedTarget", "13"}, {"fsSuccessfully", "7"},
        {"MAX_FAILED_TIME", "1"},
    };
    // The stable sort puts the longest names first, so the scan tries "faSkipChangedTarget" before
    // "faSkip". Names of equal length keep their listed order.
    std::stable_sort(t.begin(), t.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return t;
  }();
  return table;
}

}  // namespace

std::string ReplaceSQLPlaceholders(const std::string& sql) {
  std::string out;
  out.reserve(sql.size());
  size_t i = 0;
  while (i < sql.size()) {
    bool replaced = false;
    for (const auto& [name, value] : Placeholders()) {
      // compare only looks at the characters that remain, so a name never matches past the end of
      // sql. A name may match at any position, and the first (longest) match is used.
      if (sql.compare(i, name.size(), name) == 0) {
        out += value;
        i += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += sql[i++];
  }
  return out;
}

std::string LoadSQLTextFrom(const std::string& sqlFile, const std::string& name,
                            std::string* error) {
  std::string text;
  if (platform::ReadWholeFile(sqlFile, text, error) != platform::TReadFileResult::Ok) return "";
  const std::vector<std::string> lines = SplitLines(text);
  // Each marker is searched from the start of the file on its own. If the end marker comes first,
  // the loop below copies nothing and the result is empty.
  const auto begin = std::find(lines.begin(), lines.end(), "=====" + name);
  const auto end = std::find(lines.begin(), lines.end(), name + "=====");
  if (begin == lines.end() || end == lines.end()) return name;
  std::string sql;
  // Each line gets one trailing blank, so the lines "SELECT *" and "FROM t" become "SELECT * FROM
  // t ".
  for (auto it = begin + 1; it < end; ++it) sql += *it + " ";
  return ReplaceSQLPlaceholders(sql);
}

std::string LoadSQLText(const std::string& name, std::string* error) {
  return LoadSQLTextFrom(platform::ExecutableFolder() + "SQL.txt", name, error);
}
