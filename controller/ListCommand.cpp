// quillmere list: one line per task of the configuration folder.
#include <algorithm>
#include <vector>

#include "controller/Command.h"
#include "controller/CommandContext.h"
#include "controller/JsonWriter.h"
#include "controller/TaskSummary.h"
#include "libs/config/Config.h"
#include "libs/task/Task.h"
#include "libs/task/TaskGroup.h"

namespace {

// Columns are counted in characters, not bytes: names may be in any script.
size_t Width(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string Table(const std::vector<TTaskSummary>& rows) {
  const std::vector<std::string> heads = {"ID", "NAME", "METHOD", "LAST RESULT", "LAST RUN", "NEXT RUN"};
  auto cells = [](const TTaskSummary& s) {
    return std::vector<std::string>{s.ID, s.Name, s.Method, s.LastResult, s.LastRun.empty() ? "-" : s.LastRun, s.NextRun};
  };
  std::vector<size_t> width;
  for (const auto& h : heads) width.push_back(Width(h));
  for (const auto& r : rows) {
    const auto c = cells(r);
    for (size_t i = 0; i < c.size(); ++i) width[i] = std::max(width[i], Width(c[i]));
  }
  std::string text;
  auto line = [&](const std::vector<std::string>& c) {
    std::string l;
    for (size_t i = 0; i < c.size(); ++i)
      l += i + 1 < c.size() ? c[i] + std::string(width[i] + 2 - Width(c[i]), ' ') : c[i];
    text += l + "\n";
  };
  line(heads);
  for (const auto& r : rows) line(cells(r));
  return text;
}

int RunList(TCommandContext& context, const TParsedArgs& args) {
  TTaskGroup& group = context.Tasks();
  const TDateTime now = Now();
  std::vector<TTaskSummary> rows;
  for (int i = 0; i < group.Count(); ++i) rows.push_back(SummarizeTask(*group.Items(i), now));
  std::sort(rows.begin(), rows.end(), [](const TTaskSummary& a, const TTaskSummary& b) {
    return a.ID.size() != b.ID.size() ? a.ID.size() < b.ID.size() : a.ID < b.ID;
  });
  if (args.Has("--json")) {
    TJsonWriter json;
    json.BeginArray();
    for (const auto& r : rows) {
      json.BeginObject();
      WriteSummaryJson(json, r);
      json.EndObject();
    }
    json.EndArray();
    context.Print(json.Text());
    return 0;
  }
  if (rows.empty()) {
    context.Print("No tasks in " + context.Config().TaskGroupFolder() + " (quillmere new creates one).\n");
    return 0;
  }
  context.Print(Table(rows));
  return 0;
}

TCommandSpec MakeListCommand() {
  TCommandSpec spec;
  spec.Name = "list";
  spec.Order = 10;
  spec.Summary = "list the tasks: identifier, name, method, last result and time, next run";
  spec.Usage = "[--json]";
  spec.Options = {{"--json", {}, "print a JSON array instead of a table"}};
  spec.Run = RunList;
  return spec;
}

const TCommandRegistration kRegistration(MakeListCommand);

}  // namespace
