// Splitting a parameter text into the words of an argument vector the way a POSIX
// shell splits a simple command, without a shell: blanks, tabs and line breaks
// separate words; '...' keeps everything literally; "..." keeps everything but
// \" \\ \$ \` and a backslashed line break; outside quotes a backslash keeps the next
// character. Nothing is expanded ($, *, ~ and ` stay as written). Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// False when a quotation mark is not closed; `words` is then empty and `error` names
// the kind of mark and where it was opened (1-based character position).
bool SplitShellWords(std::string_view text, std::vector<std::string>& words, std::string& error);
