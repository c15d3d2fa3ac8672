// SQL texts kept in SQL.txt beside the executable. A text named N is every line between
// a line "=====N" and a line "N=====" (exact, case-sensitive; first of each), each line
// followed by one blank. Placeholders are then replaced as whole names, longest first
// ("faSkipChangedTarget" is never cut to "faSkip"): the file-item action names and
// "fsSuccessfully" by their ordinals, "MAX_FAILED_TIME" by 1, "ConflictSQL" by nothing.
// Pure apart from reading the file; any thread.
#pragma once

#include <string>

// The text named `name` from `sqlFile`. Without both markers the result is `name` itself.
// When the file cannot be read the result is empty and `error` says why.
std::string LoadSQLTextFrom(const std::string& sqlFile, const std::string& name,
                            std::string* error = nullptr);
// The same from the executable's SQL.txt.
std::string LoadSQLText(const std::string& name, std::string* error = nullptr);
// Placeholder replacement alone (exposed for tests).
std::string ReplaceSQLPlaceholders(const std::string& sql);
