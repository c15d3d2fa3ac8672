#include "service/Journal.h"

#include <unistd.h>

#include <cstdlib>

#include "libs/utils/FolderDisplay.h"

void JournalLine(int priority, const std::string& text) {
  static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
  std::string line = journal ? "<" + std::to_string(priority) + ">" : std::string("corvale: ");
  // A line may name a task's folders: never with a login's password.
  for (char c : FolderDisplayText(text)) line += (c == '\n' ? ' ' : c);
  line += '\n';
  (void)!write(STDERR_FILENO, line.data(), line.size());
}
