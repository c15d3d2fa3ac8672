#include "libs/utils/FolderDisplay.h"

namespace {

bool IsSchemeChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.';
}

// Where the authority after "://" at `start` ends: the first "/", or a character that
// cannot be part of an address in a line of text.
size_t AuthorityEnd(std::string_view text, size_t start) {
  size_t i = start;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' ||
        c == '<' || c == '>' || c == '|')
      break;
    ++i;
  }
  return i;
}

}  // namespace

std::string FolderDisplayText(std::string_view text) {
  // Most texts hold no address at all: one search and a copy.
  size_t sep = text.find("://");
  if (sep == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  while (sep != std::string_view::npos) {
    const bool hasScheme = sep > 0 && IsSchemeChar(text[sep - 1]);
    const size_t start = sep + 3;
    const size_t end = AuthorityEnd(text, start);
    if (hasScheme) {
      const std::string_view authority = text.substr(start, end - start);
      const size_t at = authority.rfind('@');
      const size_t colon = at == std::string_view::npos ? std::string_view::npos : authority.find(':');
      if (colon != std::string_view::npos && colon < at) {
        out.append(text.substr(copied, start + colon - copied));
        copied = start + at;  // from the "@" on
      }
    }
    sep = text.find("://", end);
  }
  out.append(text.substr(copied));
  return out;
}
