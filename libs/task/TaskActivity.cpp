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
      state >= esNone && state <= esTargetDriveNotAvailable ? static_cast<TErrorState>(state) : esNone;
  FSnapshot->SetLastCRC(ini.ReadFloat(s, "SnapshotCRC", 0));
}

bool TTask::SaveLastSync() {
  TIniFileEx ini(ActivityFileName());
  const std::string& s = FTaskID;
  ini.WriteString(s, "LastSync", LastSync);
  ini.WriteStrings(s, "LastSyncSummary", LastSyncSummary);
  ini.WriteInteger(s, "ErrorState", LastErrorState);
  ini.WriteFloat(s, "SnapshotCRC", FSnapshot->LastCRC());
  if (ini.UpdateFile()) return true;
  FSaveError = "Could not write " + ini.FileName() + ": " + ini.LastError();
  return false;
}
