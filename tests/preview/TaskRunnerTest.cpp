#include "preview/TaskRunner.h"

#include <gtest/gtest.h>

#include "libs/config/ScheduleLogDB.h"
#include "tests/support/TempDir.h"

namespace {

// A schedule-log database as the configuration creates it.
void CreateScheduleLogTable(TSQLiteDatabase& db) {
  ASSERT_TRUE(db.Exec("CREATE TABLE tbScheduleLog (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                      "Timestamp TEXT, Desc TEXT, TaskName TEXT, TaskID TEXT)"));
}

int64_t RowCount(TSQLiteDatabase& db) {
  auto count = db.Prepare("SELECT COUNT(*) FROM tbScheduleLog");
  return count && count->Step() ? count->ColumnInt64(0) : -1;
}

}  // namespace

TEST(TaskRunnerProgress, PacksPercentIdAndTimeLeft) {
  struct Case {
    const char* id;
    int32_t percent;
    int64_t msLeft;
    bool ok;
    int64_t wParam, lParam;
  } cases[] = {
      {"0007", 42, 90000, true, (42 << 16) | 7, 90000},
      {"0000", 0, 0, true, 0, 0},
      {"70000", 100, (int64_t{1} << 33) + 5, true, (100 << 16) | (70000 & 0xFFFF), 5},
      {"0012", 0x1FFFF, 0xFFFFFFFF, true, (int64_t{0xFFFF} << 16) | 12, 0xFFFFFFFF},
      {"abc", 42, 90000, false, 0, 0},
      {"", 42, 90000, false, 0, 0},
      {"12ab", 42, 90000, false, 0, 0},
  };
  for (const Case& c : cases) {
    TRunProgressParams p;
    EXPECT_EQ(PackRunProgress(c.id, c.percent, c.msLeft, p), c.ok) << c.id;
    if (!c.ok) continue;
    EXPECT_EQ(p.WParam, c.wParam) << c.id;
    EXPECT_EQ(p.LParam, c.lParam) << c.id;
  }
  TRunProgressParams p;
  ASSERT_TRUE(PackRunProgress("0007", 42, 90000, p));
  EXPECT_EQ(p.WParam >> 16, 42);
  EXPECT_EQ(p.WParam & 0xFFFF, 7);
}

TEST(TaskRunnerScheduleLog, RowIsBoundNeverPastedIntoSql) {
  TempDir dir;
  TSQLiteDatabase db;
  ASSERT_TRUE(db.Open(dir / "ScheduleLog.db3"));
  CreateScheduleLogTable(db);
  const std::string hostile = "x', 'y'); DROP TABLE tbScheduleLog; --";
  std::string error;
  ASSERT_TRUE(InsertScheduleLogRow(db, "2013-03-02 14:05", hostile, "Docs \"1\"", "0007", &error))
      << error;
  ASSERT_TRUE(InsertScheduleLogRow(db, "2013-03-02 14:06", "", "Docs", "0007", &error)) << error;
  auto rows = db.Prepare("SELECT Timestamp, Desc, TaskName, TaskID FROM tbScheduleLog ORDER BY ID");
  ASSERT_TRUE(rows && rows->Step());
  EXPECT_EQ(rows->ColumnText(0), "2013-03-02 14:05");
  EXPECT_EQ(rows->ColumnText(1), hostile);
  EXPECT_EQ(rows->ColumnText(2), "Docs \"1\"");
  EXPECT_EQ(rows->ColumnText(3), "0007");
  ASSERT_TRUE(rows->Step());
  EXPECT_FALSE(rows->Step());
}

TEST(TaskRunnerScheduleLog, LockedOrBrokenDatabaseFailsAndLeavesNoOpenTransaction) {
  TempDir dir;
  TSQLiteDatabase db, other;
  ASSERT_TRUE(db.Open(dir / "ScheduleLog.db3"));
  ASSERT_TRUE(other.Open(dir / "ScheduleLog.db3"));
  CreateScheduleLogTable(db);
  ASSERT_TRUE(db.Exec("PRAGMA busy_timeout = 50"));  // do not wait the usual seconds

  ASSERT_TRUE(other.Exec("BEGIN EXCLUSIVE"));
  std::string error;
  EXPECT_FALSE(InsertScheduleLogRow(db, "t", "d", "n", "0007", &error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(other.Exec("COMMIT"));

  // Once the lock is gone the same connection works again: nothing was left half open.
  EXPECT_TRUE(InsertScheduleLogRow(db, "t", "d", "n", "0007", &error)) << error;
  EXPECT_EQ(RowCount(db), 1);

  TSQLiteDatabase empty;  // no table at all
  ASSERT_TRUE(empty.Open(dir / "Empty.db3"));
  EXPECT_FALSE(InsertScheduleLogRow(empty, "t", "d", "n", "0007", &error));
  EXPECT_NE(error.find("tbScheduleLog"), std::string::npos) << error;
  EXPECT_TRUE(empty.Exec("BEGIN")) << "a transaction was left open";
}
