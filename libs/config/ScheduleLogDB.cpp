/*
 * Wraps a SQLite connection and its prepared statements in owning classes.
 * TSQLiteDatabase::Prepare gives each TSQLiteStatement the raw connection, which the statement
 * uses only to fetch error messages. Statement methods store SQLite's message in FError and report
 * success as a bool. Reset clears the previous error before the next round of binding and
 * stepping.
 */
#include "libs/config/ScheduleLogDB.h"

#include <sqlite3.h>

namespace {
void SetError(std::string* error, sqlite3* db, const char* fallback) {
  // sqlite3_open_v2 usually hands back a handle even when it fails, so that handle's message is
  // preferred. The fallback text covers a null handle.
  if (error) *error = db ? sqlite3_errmsg(db) : fallback;
}
}  // namespace

TSQLiteStatement::~TSQLiteStatement() { sqlite3_finalize(FStmt); }

bool TSQLiteStatement::BindText(int index, std::string_view value) {
  const int rc = sqlite3_bind_text(FStmt, index, value.data(), static_cast<int>(value.size()),
                                   SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) FError = sqlite3_errmsg(FDb);
  return rc == SQLITE_OK;
}

bool TSQLiteStatement::BindInt64(int index, int64_t value) {
  const int rc = sqlite3_bind_int64(FStmt, index, value);
  if (rc != SQLITE_OK) FError = sqlite3_errmsg(FDb);
  return rc == SQLITE_OK;
}

bool TSQLiteStatement::Step() {
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) return true;
  // SQLITE_DONE is the normal end and leaves FError empty, which is how Failed tells it apart from
  // an error.
  if (rc != SQLITE_DONE) FError = sqlite3_errmsg(FDb);
  return false;
}

bool TSQLiteStatement::Reset() {
  FError.clear();
  // Bindings survive a reset, so the statement can be stepped again with the same values or
  // rebound first.
  const int rc = sqlite3_reset(FStmt);
  if (rc != SQLITE_OK) FError = sqlite3_errmsg(FDb);
  return rc == SQLITE_OK;
}

std::string TSQLiteStatement::ColumnText(int column) const {
  const auto* text = sqlite3_column_text(FStmt, column);
  // The text is fetched before its byte count, so the count measures the converted text. A NULL
  // column gives an empty string.
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<size_t>(sqlite3_column_bytes(FStmt, column)))
              : std::string();
}

int64_t TSQLiteStatement::ColumnInt64(int column) const {
  return sqlite3_column_int64(FStmt, column);
}

TSQLiteDatabase::~TSQLiteDatabase() { Close(); }

bool TSQLiteDatabase::Open(const std::string& path, std::string* error) {
  Close();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
  if (rc != SQLITE_OK) {
    SetError(error, db, "Cannot open the database");
    if (error) *error = "Cannot open \"" + path + "\": " + *error;
    sqlite3_close(db);
    return false;
  }
  FDb = db;
  // Another process (the controller) may hold the database briefly.
  sqlite3_busy_timeout(FDb, 5000);
  // SQLite applies this only to a database that has no content yet. On an existing one the
  // statement succeeds and the encoding stays as it was.
  return Exec("PRAGMA encoding = \"UTF-8\"", error);
}

void TSQLiteDatabase::Close() {
  // sqlite3_close_v2 keeps the connection's memory alive until its last statement is finalized. A
  // TSQLiteStatement destroyed after the database therefore still finalizes against a valid
  // connection.
  if (FDb) sqlite3_close_v2(FDb);
  FDb = nullptr;
}

bool TSQLiteDatabase::Exec(const std::string& sql, std::string* error) {
  if (!FDb) {
    if (error) *error = "The database is not open";
    return false;
  }
  char* msg = nullptr;
  const int rc = sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK && error) *error = msg ? msg : sqlite3_errmsg(FDb);
  sqlite3_free(msg);
  return rc == SQLITE_OK;
}

std::unique_ptr<TSQLiteStatement> TSQLiteDatabase::Prepare(const std::string& sql,
                                                           std::string* error) {
  if (!FDb) {
    if (error) *error = "The database is not open";
    return nullptr;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(FDb, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
      SQLITE_OK) {
    SetError(error, FDb, "");
    sqlite3_finalize(stmt);
    return nullptr;
  }
  // The statement constructor is private and reachable only from this friend class, which
  // std::make_unique cannot use, so new is called here.
  return std::unique_ptr<TSQLiteStatement>(new TSQLiteStatement(FDb, stmt));
}

bool TSQLiteDatabase::TableExists(const std::string& table) {
  auto stmt = Prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
  // Any failure in prepare, bind or step reads as a missing table.
  return stmt && stmt->BindText(1, table) && stmt->Step();
}
