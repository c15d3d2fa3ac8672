// The language-file texts that items and the file queue show, looked up by key in one place.
#pragma once

#include <string>

// The text of `key` from the language file.
std::string ItemText(const char* key);
// `pattern` with its first integer placeholder ("%d", also with flags or a width, or "%s")
// replaced by `value` and "%%" turned into "%". The pattern comes from a language file, so it
// is never handed to printf.
std::string FormatItemText(const std::string& pattern, int value);
