/*
 * Keeps one record per task in a map guarded by one mutex and mirrors it into an INI file. Load
 * replaces the map from the file. Every mutator except ReportProgress changes the map under the
 * lock and calls Save while still holding it. Writes from the response service's thread and the
 * scheduler's thread are therefore serialized, and each file written matches one consistent map.
 */
#include "service/ServiceState.h"

#include "libs/config/IniDocument.h"
#include "platform/AtomicFile.h"

TServiceState::TServiceState(std::string path) : FPath(std::move(path)) {}

namespace {

// Returns `def` when the key is absent.
std::string Read(const TIniDocument& doc, const std::string& section, const char* key,
                 const char* def) {
  const std::optional<std::string_view> v = doc.Find(section, key);
  return v ? std::string(*v) : std::string(def);
}

// A value never breaks its line: a reported text with line breaks is written as one line.
void Write(TIniDocument& doc, const std::string& section, const char* key, const std::string& value) {
  std::string flat = value;
  for (char& c : flat)
    if (c == '\n' || c == '\r') c = ' ';
  doc.Set(section, key, flat);
}

TDateTime ReadTime(const TIniDocument& doc, const std::string& section, const char* key) {
  TDateTime value = 0;
  // An empty or unreadable time gives 0, the same "none" that Save writes as an empty value, so an
  // unset time survives a save and a reload.
  if (!TryTextToDateTime(Read(doc, section, key, ""), value)) return 0;
  return value;
}

int ReadInt(const TIniDocument& doc, const std::string& section, const char* key) {
  try {
    // stoi reads a leading number, so "12abc" gives 12. A value too large for int throws and also
    // reads as 0.
    return std::stoi(Read(doc, section, key, "0"));
  } catch (...) {
    return 0;  // a hand-edited value that is not a number reads as none
  }
}

}  // namespace

void TServiceState::Load() {
  // An empty path leaves the map as it is.
  if (FPath.empty()) return;
  std::string data;
  // A missing or unreadable file returns before the map is cleared, so records already in memory
  // stay.
  if (platform::ReadWholeFile(FPath, data) != platform::TReadFileResult::Ok) return;
  TIniDocument doc;
  doc.Parse(data);
  std::lock_guard<std::mutex> g(FLock);
  // Tasks absent from the file are dropped. FBootID is only replaced when the file has a [Service]
  // section.
  FTasks.clear();
  for (const std::string& section : doc.SectionNames()) {
    if (section == "Service") {
      FBootID = Read(doc, section, "BootID", "");
      continue;
    }
    TTaskServiceState s;
    s.State = ReadInt(doc, section, "State");
    s.Mode = ReadInt(doc, section, "Mode");
    s.Progress = Read(doc, section, "Progress", "");
    s.Percent = ReadInt(doc, section, "Percent");
    s.Updated = ReadTime(doc, section, "Updated");
    s.RunStarted = ReadTime(doc, section, "RunStarted");
    s.RunEnded = ReadTime(doc, section, "RunEnded");
    s.Outcome = Read(doc, section, "Outcome", "");
    s.Checked = ReadTime(doc, section, "Checked");
    s.IntervalRun = ReadTime(doc, section, "IntervalRun");
    FTasks[section] = s;
  }
}

void TServiceState::Save() {
  if (FPath.empty()) return;
  TIniDocument doc;
  // An empty boot ID writes no [Service] section, which Load reads back as leaving FBootID
  // untouched.
  if (!FBootID.empty()) Write(doc, "Service", "BootID", FBootID);
  auto time = [](TDateTime t) { return t == 0 ? std::string() : DateTimeToText(t); };
  for (const auto& [id, s] : FTasks) {
    Write(doc, id, "State", std::to_string(s.State));
    Write(doc, id, "Mode", std::to_string(s.Mode));
    Write(doc, id, "Progress", s.Progress);
    Write(doc, id, "Percent", std::to_string(s.Percent));
    Write(doc, id, "Updated", time(s.Updated));
    Write(doc, id, "RunStarted", time(s.RunStarted));
    Write(doc, id, "RunEnded", time(s.RunEnded));
    Write(doc, id, "Outcome", s.Outcome);
    Write(doc, id, "Checked", time(s.Checked));
    Write(doc, id, "IntervalRun", time(s.IntervalRun));
  }
  // A failed write leaves the map changed and records the message. FLastError is not cleared by a
  // later successful save.
  std::string error;
  // Rewritten at every state change of every run: atomic for readers, not flushed to disk.
  // An own file of the configuration folder: never through a link, 0600 when new.
  if (!platform::ReplaceOwnFile(FPath, doc.Serialize(), &error, /*durable=*/false))
    FLastError = error;
}

// An unknown id gives an all-zero, empty record; use Has to tell it from a real one.
TTaskServiceState TServiceState::Get(const std::string& id) const {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FTasks.find(id);
  return it == FTasks.end() ? TTaskServiceState{} : it->second;
}

bool TServiceState::Has(const std::string& id) const {
  std::lock_guard<std::mutex> g(FLock);
  return FTasks.count(id) > 0;
}

// Returns a copy, so callers iterate without holding the lock.
std::map<std::string, TTaskServiceState> TServiceState::All() const {
  std::lock_guard<std::mutex> g(FLock);
  return FTasks;
}

void TServiceState::ReportState(const std::string& id, int state, int mode, TDateTime at) {
  std::lock_guard<std::mutex> g(FLock);
  // operator[] creates a record for an id never seen, so the first report of a new task adds its
  // section.
  auto& s = FTasks[id];
  s.State = state;
  s.Mode = mode;
  s.Updated = at;
  Save();
}

void TServiceState::ReportProgress(const std::string& id, const std::string& text, int percent,
                                   TDateTime at) {
  std::lock_guard<std::mutex> g(FLock);
  auto& s = FTasks[id];
  s.Progress = text;
  s.Percent = percent;
  s.Updated = at;
  // The state change that follows every progress text writes the file.
}

void TServiceState::RunStarted(const std::string& id, TDateTime at) {
  std::lock_guard<std::mutex> g(FLock);
  auto& s = FTasks[id];
  s.RunStarted = at;
  // RunEnded keeps the previous run's time, so while this run lasts RunEnded is older than
  // RunStarted.
  s.Outcome = "running";
  Save();
}

void TServiceState::RunEnded(const std::string& id, const std::string& outcome, TDateTime at) {
  std::lock_guard<std::mutex> g(FLock);
  auto& s = FTasks[id];
  s.RunEnded = at;
  s.Outcome = outcome;
  Save();
}

void TServiceState::SetChecked(const std::string& id, TDateTime upTo) {
  std::lock_guard<std::mutex> g(FLock);
  FTasks[id].Checked = upTo;
  Save();
}

void TServiceState::SetIntervalRun(const std::string& id, TDateTime at) {
  std::lock_guard<std::mutex> g(FLock);
  FTasks[id].IntervalRun = at;
  Save();
}

void TServiceState::Forget(const std::string& id) {
  std::lock_guard<std::mutex> g(FLock);
  // Forgetting an unknown id writes nothing.
  if (FTasks.erase(id)) Save();
}

std::string TServiceState::BootID() const {
  std::lock_guard<std::mutex> g(FLock);
  return FBootID;
}

void TServiceState::SetBootID(const std::string& bootID) {
  std::lock_guard<std::mutex> g(FLock);
  FBootID = bootID;
  // Saves even when the boot ID is unchanged.
  Save();
}

std::string TServiceState::LastError() const {
  std::lock_guard<std::mutex> g(FLock);
  return FLastError;
}
