#include "preview/TaskRunner.h"

#include "libs/base/StrUtils.h"
#include "libs/config/ScheduleLogDB.h"

bool PackRunProgress(std::string_view taskID, int32_t percent, int64_t milliSecondLeft,
                     TRunProgressParams& out) {
  int32_t id = 0;
  if (!TryStrToInt(taskID, id)) return false;
  const uint32_t high = static_cast<uint32_t>(percent) & 0xFFFF;
  const uint32_t low = static_cast<uint32_t>(id) & 0xFFFF;
  out.WParam = static_cast<int64_t>((high << 16) | low);
  out.LParam = static_cast<int64_t>(static_cast<uint32_t>(milliSecondLeft & 0xFFFFFFFF));
  return true;
}

bool InsertScheduleLogRow(TSQLiteDatabase& db, std::string_view timestamp, std::string_view desc,
                          std::string_view taskName, std::string_view taskID, std::string* error) {
  std::string why;
  if (!db.Exec("BEGIN", &why)) {
    if (error) *error = why;
    return false;
  }
  bool ok = false;
  {
    auto stmt = db.Prepare(
        "INSERT INTO tbScheduleLog (Timestamp, Desc, TaskName, TaskID) VALUES (?,?,?,?)", &why);
    if (stmt) {
      ok = stmt->BindText(1, timestamp) && stmt->BindText(2, desc) && stmt->BindText(3, taskName) &&
           stmt->BindText(4, taskID);
      if (ok) {
        stmt->Step();
        ok = !stmt->Failed();
      }
      if (!ok) why = stmt->Error();
      stmt->Reset();
    }
  }  // the statement is released before the transaction ends
  std::string commitError;
  if (!db.Exec("COMMIT", &commitError)) {
    // A transaction left open would make every later row on this connection fail.
    db.Exec("ROLLBACK");
    if (ok) why = commitError;
    ok = false;
  }
  if (!ok && error) *error = why;
  return ok;
}
