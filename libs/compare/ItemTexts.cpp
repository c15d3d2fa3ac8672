/*
 * Looks up item texts by key and puts one integer into a language-file pattern by hand.
 */
#include "libs/compare/ItemTexts.h"

#include <cctype>

// TODO(res wiring): return ResString(key) once libs/res/Res.h exists; until then the key
// itself stands for its text.
std::string ItemText(const char* key) { return key; }

std::string FormatItemText(const std::string& pattern, int value) {
  std::string out;
  out.reserve(pattern.size() + 8);
  bool replaced = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    if (pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Steps over flag, width and precision characters; for "%-5d", j stops on the 'd'.
    size_t j = i + 1;
    while (j < pattern.size() &&
           (std::isdigit(static_cast<unsigned char>(pattern[j])) || pattern[j] == '-' ||
            pattern[j] == ':' || pattern[j] == '.'))
      ++j;
    // Only the first placeholder takes the value. Later ones, and unknown conversions such as
    // "%x", keep their '%' and are copied as written.
    if (!replaced && j < pattern.size() &&
        (pattern[j] == 'd' || pattern[j] == 'u' || pattern[j] == 's')) {
      out += std::to_string(value);
      replaced = true;
      i = j;
      continue;
    }
    out += c;
  }
  return out;
}
