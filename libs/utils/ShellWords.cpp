/*
 * Implements SplitShellWords as one left-to-right scan that builds the current word and pushes it
 * when a blank or the end of the text closes it. Each quoting form has its own branch and joins
 * plain characters into the same word; for example a'b'"c" gives abc.
 */
#include "libs/utils/ShellWords.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool SplitShellWords(std::string_view text, std::vector<std::string>& words, std::string& error) {
  words.clear();
  error.clear();
  std::string word;
  bool inWord = false;  // "" makes an empty word, so presence is tracked apart from content
  size_t i = 0;
  // Clears words so that a failure never returns a partial list.
  auto unclosed = [&](char mark, size_t at) {
    words.clear();
    error = std::string(mark == '\'' ? "single" : "double") + " quotation mark at position " +
            std::to_string(at + 1) + " is not closed";
    return false;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (IsBlank(c)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      ++i;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return unclosed(c, i);
      word.append(text.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '"') {
      const size_t open = i++;
      for (;;) {
        if (i >= text.size()) return unclosed('"', open);
        const char d = text[i];
        if (d == '"') {
          ++i;
          break;
        }
        // Before any other character the backslash is kept along with it, so "\n" stays a
        // backslash followed by n.
        if (d == '\\' && i + 1 < text.size()) {
          const char e = text[i + 1];
          if (e == '"' || e == '\\' || e == '$' || e == '`') {
            word += e;
            i += 2;
            continue;
          }
          if (e == '\n') {
            i += 2;
            continue;
          }
        }
        word += d;
        ++i;
      }
    } else if (c == '\\') {
      // Outside quotes a backslash keeps the following character, and before a line break it keeps
      // nothing.
      if (i + 1 < text.size()) {
        if (text[i + 1] != '\n') word += text[i + 1];
        i += 2;
      } else {
        word += c;  // a backslash at the very end stands for itself
        ++i;
      }
    } else {
      word += c;
      ++i;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return true;
}
