/*
 * Implements the regex wrappers on PCRE2. Each public function first fetches the compiled pattern
 * from a process-wide cache, which compiles on first use and keeps either the code or the compile
 * error. Functions that visit every match go through ForEachMatch, which steps past empty matches
 * one UTF-8 sequence at a time. RegExReplace first splits the replacement template into literal
 * and group parts with ParseReplacement. Results and messages reach the caller through the
 * optional error pointer via SetError.
 */
#include "libs/utils/RegEx.h"

// Must be defined before pcre2.h is included so that the generic pcre2_* names resolve to the
// 8-bit (char) functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

// One compiled pattern, or the reason it did not compile. Shared with callers
// through shared_ptr so a cache flush never frees a pattern that is in use.
struct TCompiled {
  pcre2_code* Code = nullptr;
  std::string Error;
  ~TCompiled() {
    if (Code) pcre2_code_free(Code);
  }
};
using TCompiledPtr = std::shared_ptr<const TCompiled>;

// Patterns come from fixed texts and from users' filters and name rules; the cap
// only guards against unbounded growth when many different patterns pass by.
constexpr size_t kMaxCachedPatterns = 1024;

class TPatternCache {
 public:
  // The lookup takes the lock in shared mode, and compiling runs outside any lock, so a slow
  // compile does not block other threads. Two threads missing the same pattern may both compile
  // it; emplace keeps the entry stored first and returns it, and the other compile is dropped.
  TCompiledPtr Get(std::string_view pattern) {
    {
      std::shared_lock lock(FLock);
      auto it = FMap.find(std::string(pattern));
      if (it != FMap.end()) return it->second;
    }
    TCompiledPtr compiled = Compile(pattern);
    std::unique_lock lock(FLock);
    // When the cache is full the whole map is dropped rather than one entry; callers still holding
    // a TCompiledPtr keep their pattern alive through shared ownership.
    if (FMap.size() >= kMaxCachedPatterns) FMap.clear();
    return FMap.emplace(std::string(pattern), compiled).first->second;
  }

 private:
  // A failed compile is cached too, so an invalid pattern reports its stored message without being
  // compiled again. PCRE2_MATCH_INVALID_UTF lets subjects containing invalid UTF-8 be matched
  // instead of failing with a UTF error.
  static TCompiledPtr Compile(std::string_view pattern) {
    auto c = std::make_shared<TCompiled>();
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    c->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                            PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &errorCode, &errorOffset,
                            nullptr);
    if (!c->Code) {
      PCRE2_UCHAR buf[256];
      pcre2_get_error_message(errorCode, buf, sizeof buf);
      c->Error = std::string(reinterpret_cast<const char*>(buf)) + " at offset " +
                 std::to_string(errorOffset);
    } else {
      // JIT speeds up the per-file matches; without it the interpreter still works.
      pcre2_jit_compile(c->Code, PCRE2_JIT_COMPLETE);
    }
    return c;
  }

  std::shared_mutex FLock;
  std::unordered_map<std::string, TCompiledPtr> FMap;
};

// A function-local static is constructed once, thread-safely, on the first call.
TPatternCache& Cache() {
  static TPatternCache cache;
  return cache;
}

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Owns match data sized from the pattern's capture count; copying is deleted so the data is freed
// exactly once. Data is null when creation fails, and callers check it.
struct TMatchData {
  explicit TMatchData(const pcre2_code* code)
      : Data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~TMatchData() { pcre2_match_data_free(Data); }
  TMatchData(const TMatchData&) = delete;
  TMatchData& operator=(const TMatchData&) = delete;
  pcre2_match_data* Data;
};

// Length of the UTF-8 sequence at pos, taken from its lead byte: 0xxxxxxx gives 1, 110xxxxx 2,
// 1110xxxx 3, 11110xxx 4. A stray or truncated sequence counts as 1, so a step never runs past the
// end. Example: E2 82 AC gives 3, E2 41 gives 1. The caller ensures pos < size.
size_t Utf8SequenceLength(std::string_view s, size_t pos) {
  const auto c = static_cast<unsigned char>(s[pos]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (pos + n > s.size()) return 1;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[pos + i]) & 0xC0) != 0x80) return 1;
  return n;
}

// Walks every non-overlapping match from left to right; an empty match is not
// repeated at the same place, so patterns that can match nothing still progress.
// `onMatch` gets the ovector; returns false on an engine error.
template <typename F>
bool ForEachMatch(const pcre2_code* code, std::string_view subject, F&& onMatch) {
  TMatchData md(code);
  if (!md.Data) return false;
  const auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
  PCRE2_SIZE start = 0;
  uint32_t options = 0;
  // The loop includes start == size so that an empty match at the very end is still found.
  while (start <= subject.size()) {
    const int rc = pcre2_match(code, s, subject.size(), start, options, md.Data, nullptr);
    // A no-match in the normal mode means nothing matches from start onward.
    if (rc == PCRE2_ERROR_NOMATCH) {
      if (options == 0) break;
      // The empty match could not be extended here: step over one character.
      if (start >= subject.size()) break;
      start += Utf8SequenceLength(subject, start);
      options = 0;
      continue;
    }
    if (rc < 0) return false;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.Data);
    // \K in a lookbehind can report a match that ends before it starts.
    if (ov[1] < ov[0]) return false;
    onMatch(ov, pcre2_get_ovector_count(md.Data));
    start = ov[1];
    // After an empty match, the walk retries at the same place demanding a non-empty anchored
    // match. Example: "x*" on "ab" matches empty at 0, the retry fails, the walk steps to 1, then
    // matches empty at 1 and at 2.
    options = (ov[0] == ov[1]) ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
  }
  return true;
}

// Returns "" for a group beyond the ovector or one that took no part in the match.
std::string GroupText(std::string_view subject, const PCRE2_SIZE* ov, uint32_t count,
                      uint32_t group) {
  if (group >= count || ov[2 * group] == PCRE2_UNSET) return {};
  return std::string(subject.substr(ov[2 * group], ov[2 * group + 1] - ov[2 * group]));
}

// One piece of a replacement template: literal text or a group number.
struct TReplacementPart {
  std::string Literal;
  int Group = -1;
};

// Fails with a message when a group number or name does not exist in the pattern. Digits after "$"
// are read greedily, so "$12" means group 12 and fails with fewer groups; "${1}2" gives group 1
// followed by "2". A "$" at the end or before any other character stays literal.
bool ParseReplacement(const pcre2_code* code, std::string_view r,
                      std::vector<TReplacementPart>& parts, std::string& error) {
  uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  std::string literal;
  auto addGroup = [&](int g) {
    // The pending literal is flushed first so the parts keep template order.
    if (!literal.empty()) parts.push_back({std::move(literal), -1});
    literal.clear();
    parts.push_back({{}, g});
  };
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i] != '$' || i + 1 >= r.size()) {
      literal += r[i];
      continue;
    }
    const char n = r[i + 1];
    if (n == '$') {
      literal += '$';
      ++i;
    } else if (n >= '0' && n <= '9') {
      size_t j = i + 1;
      int g = 0;
      while (j < r.size() && r[j] >= '0' && r[j] <= '9' && g < 100000) g = g * 10 + (r[j++] - '0');
      if (static_cast<uint32_t>(g) > captures) {
        error = "replacement refers to a group that does not exist: $" + std::to_string(g);
        return false;
      }
      addGroup(g);
      // j - 1 is used because the for loop increments i.
      i = j - 1;
    } else if (n == '{') {
      const size_t close = r.find('}', i + 2);
      if (close == std::string_view::npos) {
        error = "unterminated ${ in replacement";
        return false;
      }
      const std::string name(r.substr(i + 2, close - i - 2));
      int g = -1;
      if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        // Seven or more digits count as a missing group, which keeps stoi from overflowing.
        g = name.size() < 7 ? std::stoi(name) : -1;
        if (g > static_cast<int>(captures)) g = -1;
      } else if (!name.empty()) {
        // A negative result means the name does not exist, and it leads to the error below.
        g = pcre2_substring_number_from_name(code, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
      }
      if (g < 0) {
        error = "replacement refers to a group that does not exist: ${" + name + "}";
        return false;
      }
      addGroup(g);
      i = close;
    } else {
      literal += '$';
    }
  }
  if (!literal.empty()) parts.push_back({std::move(literal), -1});
  return true;
}

}  // namespace

// Compiling through the cache also primes it for later matches.
bool RegExIsValid(std::string_view pattern, std::string* error) {
  const TCompiledPtr c = Cache().Get(pattern);
  SetError(error, c->Error);
  return c->Code != nullptr;
}

std::string RegExReplace(std::string_view input, std::string_view pattern,
                         std::string_view replacement, std::string* error) {
  const TCompiledPtr c = Cache().Get(pattern);
  if (!c->Code) {
    SetError(error, c->Error);
    return std::string(input);
  }
  std::vector<TReplacementPart> parts;
  std::string parseError;
  if (!ParseReplacement(c->Code, replacement, parts, parseError)) {
    SetError(error, parseError);
    return std::string(input);
  }
  std::string out;
  out.reserve(input.size());
  // End of the last match; the input between it and the next match is copied unchanged. Example:
  // "a-b" with pattern "-" and replacement "+" gives "a+b".
  size_t copied = 0;
  const bool ok = ForEachMatch(c->Code, input, [&](const PCRE2_SIZE* ov, uint32_t count) {
    out.append(input.substr(copied, ov[0] - copied));
    for (const TReplacementPart& p : parts)
      out += p.Group < 0 ? p.Literal : GroupText(input, ov, count, static_cast<uint32_t>(p.Group));
    copied = ov[1];
  });
  if (!ok) {
    SetError(error, "regular expression engine error");
    return std::string(input);
  }
  out.append(input.substr(copied));
  // Clears any earlier message on success.
  SetError(error, {});
  return out;
}

// The captured groups are discarded.
bool RegExMatches(std::string_view input, std::string_view pattern, std::string* error) {
  std::vector<std::string> groups;
  return RegExMatchGroups(input, pattern, groups, error);
}

// Only the first (leftmost) match from offset 0 is reported. The error is set from the compile
// result before matching, so it ends up cleared on a no-match.
bool RegExMatchGroups(std::string_view input, std::string_view pattern,
                      std::vector<std::string>& groups, std::string* error) {
  groups.clear();
  const TCompiledPtr c = Cache().Get(pattern);
  SetError(error, c->Error);
  if (!c->Code) return false;
  TMatchData md(c->Code);
  if (!md.Data) return false;
  const int rc = pcre2_match(c->Code, reinterpret_cast<PCRE2_SPTR>(input.data()), input.size(), 0,
                             0, md.Data, nullptr);
  if (rc < 0) {
    if (rc != PCRE2_ERROR_NOMATCH) SetError(error, "regular expression engine error");
    return false;
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.Data);
  uint32_t captures = 0;
  pcre2_pattern_info(c->Code, PCRE2_INFO_CAPTURECOUNT, &captures);
  const uint32_t count = pcre2_get_ovector_count(md.Data);
  // The pattern's capture count is used rather than rc, so groups after the last set one still
  // appear as "".
  for (uint32_t g = 0; g <= captures; ++g) groups.push_back(GroupText(input, ov, count, g));
  return true;
}

void RegExSplit(std::string_view pattern, std::string_view input, std::vector<std::string>& list,
                std::string* error) {
  const TCompiledPtr c = Cache().Get(pattern);
  SetError(error, c->Error);
  if (!c->Code) return;
  // Pieces are gathered locally so that `list` receives nothing when the engine fails midway.
  std::vector<std::string> pieces;
  size_t pieceStart = 0;
  const bool ok = ForEachMatch(c->Code, input, [&](const PCRE2_SIZE* ov, uint32_t) {
    // An empty match at the very start or end separates nothing.
    if (ov[0] == ov[1] && (ov[0] == 0 || ov[0] == input.size())) return;
    pieces.emplace_back(input.substr(pieceStart, ov[0] - pieceStart));
    pieceStart = ov[1];
  });
  if (!ok) {
    SetError(error, "regular expression engine error");
    return;
  }
  // Example: "," on "a,,b" gives "a", "" and "b". "x*" on "ab" skips the empty matches at 0 and 2
  // and splits at 1, giving "a" and "b".
  pieces.emplace_back(input.substr(pieceStart));
  for (std::string& p : pieces) list.push_back(std::move(p));
}
