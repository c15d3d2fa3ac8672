#include "service/Journal.h"

#include <unistd.h>

#include <cstdlib>

void JournalLine(int priority, const std::string& text) {
  static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
  std::string line = journal ? "<" + std::to_string(priority) + ">" : std::string("corvale: ");
  for (char c : text) line += (c == '\n' ? ' ' : c);
  line += '\n';
  (void)!write(STDERR_FILENO, line.data(), line.size());
}
