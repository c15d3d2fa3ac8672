// A thin RAII layer over SQLite for the schedule-log database: open, exec, prepare,
// bind, step, reset, finalize. Values are always bound as parameters, never pasted into
// SQL text. Failures are results: false (or null) with the SQLite message in `error`.
// A connection is used by one thread at a time (the caller serialises).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class TSQLiteStatement {
 public:
  ~TSQLiteStatement();
  TSQLiteStatement(const TSQLiteStatement&) = delete;
  TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;

  // Parameters are numbered from 1.
  bool BindText(int index, std::string_view value);
  bool BindInt64(int index, int64_t value);
  // True while a row is available; false at the end or on an error (see Failed/Error).
  bool Step();
  bool Failed() const { return !FError.empty(); }
  const std::string& Error() const { return FError; }
  bool Reset();
  std::string ColumnText(int column) const;  // from 0
  int64_t ColumnInt64(int column) const;

 private:
  friend class TSQLiteDatabase;
  TSQLiteStatement(sqlite3* db, sqlite3_stmt* stmt) : FDb(db), FStmt(stmt) {}
  sqlite3* FDb;
  sqlite3_stmt* FStmt;
  std::string FError;
};

class TSQLiteDatabase {
 public:
  TSQLiteDatabase() = default;
  ~TSQLiteDatabase();  // closes
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

  // Opens (creating when missing) with UTF-8 text encoding.
  bool Open(const std::string& path, std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return FDb != nullptr; }
  // Runs one or more statements without results.
  bool Exec(const std::string& sql, std::string* error = nullptr);
  std::unique_ptr<TSQLiteStatement> Prepare(const std::string& sql, std::string* error = nullptr);
  bool TableExists(const std::string& table);

 private:
  sqlite3* FDb = nullptr;
};
