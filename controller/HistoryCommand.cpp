// quillmere history [TASK]: the rows of the schedule-log database (one per headless run),
// newest first.
#include <cstdlib>
#include <string>
#include <vector>

#include "controller/Command.h"
#include "controller/CommandContext.h"
#include "controller/ExitStatus.h"
#include "controller/JsonWriter.h"
#include "libs/config/Config.h"
#include "libs/config/ScheduleLogDB.h"
#include "libs/task/Task.h"

namespace {

struct TLogRow {
  std::string Timestamp, Result, TaskName, TaskID;
};

std::vector<TLogRow> ReadRows(TCommandContext& ctx, const std::string& taskID, int64_t limit) {
  std::string error;
  TSQLiteDatabase* db = ctx.Config().DBScheduleLog(&error);
  if (!db) throw TControllerError(kExitFailure, "the schedule log cannot be opened: " + error);
  // Rows are appended as runs complete, so the row number orders them; the time stamp
  // only has minutes.
  std::string sql = "SELECT Timestamp, Desc, TaskName, TaskID FROM tbScheduleLog";
  if (!taskID.empty()) sql += " WHERE TaskID = ?1";
  sql += " ORDER BY rowid DESC LIMIT ?2";
  auto stmt = db->Prepare(sql, &error);
  if (!stmt) throw TControllerError(kExitFailure, "the schedule log cannot be read: " + error);
  if (!taskID.empty()) stmt->BindText(1, taskID);
  stmt->BindInt64(2, limit);
  std::vector<TLogRow> rows;
  while (stmt->Step())
    rows.push_back({stmt->ColumnText(0), stmt->ColumnText(1), stmt->ColumnText(2), stmt->ColumnText(3)});
  if (stmt->Failed()) throw TControllerError(kExitFailure, "the schedule log cannot be read: " + stmt->Error());
  return rows;
}

int History(TCommandContext& ctx, const TParsedArgs& args) {
  ctx.RequireReadable();
  const std::string taskID = args.Arguments().empty() ? std::string() : ctx.FindTask(args.Arguments()[0]).ID();
  int64_t limit = -1;  // SQLite: no limit
  if (args.Has("--limit")) {
    const std::string text = args.Value("--limit");
    char* end = nullptr;
    limit = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || limit < 1)
      throw TControllerError(kExitUsage, "--limit needs a whole number above 0, not \"" + text + "\"");
  }
  const std::vector<TLogRow> rows = ReadRows(ctx, taskID, limit);
  if (args.Has("--json")) {
    TJsonWriter json;
    json.BeginArray();
    for (const TLogRow& r : rows)
      json.BeginObject()
          .Field("time", r.Timestamp)
          .Field("id", r.TaskID)
          .Field("name", r.TaskName)
          .Field("result", r.Result)
          .EndObject();
    json.EndArray();
    ctx.Print(json.Text());
    return kExitOk;
  }
  if (rows.empty()) {
    ctx.Print("No runs recorded\n");
    return kExitOk;
  }
  size_t nameWidth = 4;
  for (const TLogRow& r : rows) nameWidth = std::max(nameWidth, r.TaskName.size());
  auto pad = [](const std::string& s, size_t w) { return s + std::string(w > s.size() ? w - s.size() : 0, ' '); };
  std::string text = pad("TIME", 17) + "  " + pad("ID", 5) + "  " + pad("TASK", nameWidth) + "  RESULT\n";
  for (const TLogRow& r : rows)
    text += pad(r.Timestamp, 17) + "  " + pad(r.TaskID, 5) + "  " + pad(r.TaskName, nameWidth) + "  " +
            (r.Result.empty() ? "-" : r.Result) + "\n";
  ctx.Print(text);
  return kExitOk;
}

TCommandSpec MakeHistoryCommand() {
  TCommandSpec spec;
  spec.Name = "history";
  spec.Order = 84;
  spec.Summary = "show the runs recorded in the schedule log, newest first";
  spec.Usage = "[TASK] [--limit N] [--json]";
  spec.Description = "One row per completed headless run: when it ended, the task and its result.";
  spec.Options = {{"--limit", {"N"}, "show the newest N rows only"}, {"--json", {}, "print the rows as JSON"}};
  spec.MinArguments = 0;
  spec.MaxArguments = 1;
  spec.Run = History;
  return spec;
}

const TCommandRegistration kRegistration(MakeHistoryCommand);

}  // namespace
