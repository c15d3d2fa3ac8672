#include "libs/utils/FolderDisplay.h"

#include <algorithm>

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

// Whether what follows the ":" of an address without "@" reads as a port.
bool IsPort(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// For an address whose text up to its end holds "user:..." with no "@" and no port after
// the ":": a password typed with a character an address would escape ("/", a space, a
// quote) splits the login. The login then runs on to its "@" on the same line and before
// the next address; returns where the authority ends then, or npos when there is no "@".
size_t SplitLoginEnd(std::string_view text, size_t colon) {
  size_t limit = text.find_first_of("\r\n", colon);
  if (limit == std::string_view::npos) limit = text.size();
  limit = std::min(limit, text.find("://", colon));
  const size_t at = text.find('@', colon);
  if (at == std::string_view::npos || at >= limit) return std::string_view::npos;
  return AuthorityEnd(text, at + 1);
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
    size_t end = AuthorityEnd(text, start);
    if (hasScheme) {
      std::string_view authority = text.substr(start, end - start);
      if (authority.find('@') == std::string_view::npos && !authority.starts_with('[')) {
        const size_t colon = authority.find(':');
        if (colon != std::string_view::npos && !IsPort(authority.substr(colon + 1))) {
          const size_t loginEnd = SplitLoginEnd(text, start + colon);
          if (loginEnd != std::string_view::npos) {
            end = loginEnd;
            authority = text.substr(start, end - start);
          }
        }
      }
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
