// The activity file of a task (DefaultLogFolder/<id>.activity): the outcome of the
// last run, kept across processes.
#include "libs/config/IniFileEx.h"
#include "libs/task/Task.h"

namespace {
// At most this many summary lines are read back (all are written).
constexpr int kMaxSummaryLines = 20;
}  // namespace

void TTask::LoadLastSync() {
  const TIniFileEx ini(ActivityFileName());
  const std::string& s = FTaskID;
  LastSync = ini.ReadString(s, "LastSync", "");
  ini.ReadStrings(s, "LastSyncSummary", LastSyncSummary, kMaxSummaryLines);
  const int32_t state = ini.ReadInteger(s, "ErrorState", esNone);
  ErrorState = LastErrorState =
      state >= esNone && state <= esRunRecordNotSaved ? static_cast<TErrorState>(state) : esNone;
  FSnapshot->SetLastCRC(ini.ReadFloat(s, "SnapshotCRC", 0));
  // The roots as the last run left them (the vanished-root guard); one entry per root.
  std::vector<std::string> folders, mounts, types, content;
  ini.ReadStrings(s, "RootFolder", folders);
  ini.ReadStrings(s, "RootMount", mounts);
  ini.ReadStrings(s, "RootFileSystem", types);
  ini.ReadStrings(s, "RootContent", content);
  RootRecords.clear();
  for (size_t i = 0; i < folders.size(); ++i) {
    TRootRecord r;
    r.Folder = folders[i];
    r.MountPoint = i < mounts.size() ? mounts[i] : "";
    r.FsType = i < types.size() ? types[i] : "";
    // A damaged entry counts as "held content": a doubtful record never lets a run through.
    r.HadContent = i >= content.size() || content[i] != "0";
    RootRecords.push_back(std::move(r));
  }
}

bool TTask::SaveLastSync(bool inPlace) {
  TIniFileEx ini(ActivityFileName());
  ini.SetOwnFile();
  const std::string& s = FTaskID;
  ini.WriteString(s, "LastSync", LastSync);
  ini.WriteStrings(s, "LastSyncSummary", LastSyncSummary);
  ini.WriteInteger(s, "ErrorState", LastErrorState);
  ini.WriteFloat(s, "SnapshotCRC", FSnapshot->LastCRC());
  std::vector<std::string> folders, mounts, types, content;
  for (const TRootRecord& r : RootRecords) {
    folders.push_back(r.Folder);
    mounts.push_back(r.MountPoint);
    types.push_back(r.FsType);
    content.push_back(r.HadContent ? "1" : "0");
  }
  ini.WriteStrings(s, "RootFolder", folders);
  ini.WriteStrings(s, "RootMount", mounts);
  ini.WriteStrings(s, "RootFileSystem", types);
  ini.WriteStrings(s, "RootContent", content);
  if (inPlace ? ini.UpdateFileInPlace() : ini.UpdateFile()) return true;
  FSaveError = ini.LastError();
  ini.DiscardChanges();
  return false;
}
