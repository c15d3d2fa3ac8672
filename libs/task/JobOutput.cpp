#include "libs/task/JobOutput.h"

#include <memory>
#include <mutex>

#include "libs/config/Debug.h"

namespace {

// Keeps the unfinished last line between chunks; flushes it when the last holder goes.
struct TLineCollector {
  explicit TLineCollector(std::string name) : Name(std::move(name)) {}
  ~TLineCollector() {
    if (!Partial.empty()) DebugWrite(Name + ": " + Partial);
  }
  void Add(std::string_view chunk) {
    std::lock_guard<std::mutex> lock(Lock);
    for (char c : chunk) {
      if (c == '\n') {
        if (!Partial.empty() && Partial.back() == '\r') Partial.pop_back();
        DebugWrite(Name + ": " + Partial);
        Partial.clear();
      } else if (Partial.size() < 4096) {  // a runaway line is cut, not kept in memory
        Partial += c;
      }
    }
  }
  std::string Name;
  std::string Partial;
  std::mutex Lock;
};

}  // namespace

std::function<void(std::string_view)> JobOutputToDebugTrace(const std::string& program) {
  auto collector = std::make_shared<TLineCollector>(program);
  return [collector](std::string_view chunk) { collector->Add(chunk); };
}
