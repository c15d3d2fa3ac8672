/*
 * Keeps the rename history as a map from key to entry, and turns it to and from the file's text of
 * four lines per entry. Parsing rebuilds the list from scratch; formatting walks it in key order.
 */
#include "libs/task/RenameHistory.h"

#include "libs/base/StrUtils.h"

void TRenameHistoryList::Add(const std::string& key, const TRenameHistory& entry) {
  // emplace leaves an existing entry untouched, so the first entry for a key stays.
  FItems.emplace(key, entry);
}

void TRenameHistoryList::Set(const std::string& key, const TRenameHistory& entry) {
  FItems.insert_or_assign(key, entry);
}

TRenameHistory* TRenameHistoryList::Find(const std::string& key) {
  auto it = FItems.find(key);
  return it == FItems.end() ? nullptr : &it->second;
}

const TRenameHistory* TRenameHistoryList::Find(const std::string& key) const {
  auto it = FItems.find(key);
  return it == FItems.end() ? nullptr : &it->second;
}

bool ParseRenameHistory(const std::vector<std::string>& lines, TRenameHistoryList& list,
                        std::string& error) {
  list.Clear();
  error.clear();
  for (size_t i = 0; i + 4 <= lines.size(); i += 4) {
    TRenameHistory entry;
    entry.LastName = lines[i + 1];
    entry.LastIndex = StrToIntDef(Trim(lines[i + 2]), 0);
    if (!TryStrToFloat(Trim(lines[i + 3]), entry.Timestamp)) {
      list.Clear();
      error = Format("line %zu: \"%s\" is not a valid timestamp", i + 4,
                     SanitizeUtf8(lines[i + 3]).c_str());
      return false;
    }
    list.Add(lines[i], entry);
  }
  return true;
}

std::string FormatRenameHistory(const TRenameHistoryList& list) {
  std::string text;
  for (const auto& [key, entry] : list.Items()) {
    text += key + "\n" + entry.LastName + "\n" + std::to_string(entry.LastIndex) + "\n" +
            FloatToStr(entry.Timestamp) + "\n";
  }
  return text;
}
