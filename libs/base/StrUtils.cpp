/*
 * ASCII-only string helpers: case folding and case-insensitive compares, trimming of bytes up to
 * 0x20, splitting, joining and replacing, locale-free number parsing and printing, printf-style
 * formatting, and UTF-8/UTF-16 conversion. Every function takes its input by view and returns a
 * new value, sharing no state. The UTF functions rest on one decoder that rejects overlong,
 * surrogate and out-of-range sequences, so validation, sanitising and conversion agree on what
 * counts as invalid.
 */
#include "libs/base/StrUtils.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

// Only A-Z and a-z move, by the fixed distance of 32 between the cases; every other byte,
// including each byte of a multi-byte UTF-8 character, is returned as is.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Bytes are compared unsigned after folding, so UTF-8 bytes (0x80 and up) sort after all ASCII;
// when one text is a prefix of the other, the shorter sorts first ("ab" before "abc").
int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto cb = static_cast<unsigned char>(AsciiLower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

namespace {
// The unsigned cast keeps UTF-8 bytes (0x80 and up, negative as plain char) from counting as
// blanks.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }
}  // namespace

std::string_view TrimLeftView(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsTrimmed(s[b])) ++b;
  return s.substr(b);
}

std::string TrimLeft(std::string_view s) { return std::string(TrimLeftView(s)); }

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

// An empty input gives one empty part; "a,,b" split at "," gives "a", "", "b"; a separator at
// either end adds an empty part there.
std::vector<std::string> SplitString(std::string_view s, std::string_view sep) {
  std::vector<std::string> parts;
  if (sep.empty()) {
    parts.emplace_back(s);
    return parts;
  }
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    parts.emplace_back(s.substr(start, at - start));
    start = at + sep.size();
  }
}

// An empty text gives no lines; "a\n\nb" gives "a", "", "b"; the loop ends once start passes the
// last "\n", so "a\n" gives only "a".
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string JoinStrings(const std::vector<std::string>& parts, std::string_view sep) {
  std::string r;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) r += sep;
    r += parts[i];
  }
  return r;
}

// The scan goes left to right and skips past each hit, so hits never overlap: replacing "aa" in
// "aaa" gives the replacement followed by "a".
std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to,
                             bool ignoreCase) {
  if (from.empty()) return std::string(s);
  std::string r;
  size_t i = 0;
  while (i < s.size()) {
    const bool hit = i + from.size() <= s.size() &&
                     (ignoreCase ? SameText(s.substr(i, from.size()), from)
                                 : s.substr(i, from.size()) == from);
    if (hit) {
      r += to;
      i += from.size();
    } else {
      r += s[i++];
    }
  }
  return r;
}

bool TryStrToInt64(std::string_view s, int64_t& out, bool allowHex) {
  std::string t = Trim(s);
  std::string_view v = t;
  bool neg = false;
  // The sign is stripped here, so from_chars parsing into an unsigned type rejects a second sign
  // such as "+-5".
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (allowHex) {
    // The size checks keep a bare "0x" or "$" decimal, where from_chars then fails on the letter
    // or sign.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
      base = 16;
      v.remove_prefix(2);
    } else if (v.size() > 1 && v[0] == '$') {
      base = 16;
      v.remove_prefix(1);
    }
  }
  if (v.empty()) return false;
  uint64_t mag = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), mag, base);
  if (ec != std::errc() || p != v.data() + v.size()) return false;
  // A negative hexadecimal text such as "-0x10" skips this branch and is range-checked below,
  // giving -16.
  if (base == 16 && !neg) {
    // Hexadecimal texts name bit patterns: 0xFFFFFFFF is -1 as a 32-bit value, and
    // callers that want 32 bits narrow it themselves.
    out = static_cast<int64_t>(mag);
    return true;
  }
  if (neg) {
    // The negative range is one larger than the positive one, so "-9223372036854775808" is
    // accepted.
    if (mag > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return false;
    out = static_cast<int64_t>(0 - mag);
  } else {
    if (mag > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(mag);
  }
  return true;
}

bool TryStrToInt(std::string_view s, int32_t& out, bool allowHex) {
  int64_t v = 0;
  if (!TryStrToInt64(s, v, allowHex)) return false;
  // After a successful parse an x, X or $ can only be a hex prefix, so finding one anywhere marks
  // the text as hexadecimal.
  std::string t = Trim(s);
  const bool hex = allowHex && (t.find('x') != std::string::npos ||
                                t.find('X') != std::string::npos || t.find('$') != std::string::npos);
  // Hex values up to 32 bits wrap into int32: "0xFFFFFFFF" gives -1, "$80000000" gives the int32
  // minimum; decimal text must fit the signed range.
  if (hex && v >= 0 && v <= 0xFFFFFFFFLL) {
    out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Hex prefixes are accepted here too, through the default of TryStrToInt.
int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v = 0;
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(std::string_view s, int64_t def) {
  int64_t v = 0;
  return TryStrToInt64(s, v) ? v : def;
}

bool TryStrToFloat(std::string_view s, double& out) {
  std::string t = Trim(s);
  if (t.empty()) return false;
  const char* b = t.data();
  // from_chars accepts a leading "-" but not "+", so one "+" is skipped by hand; infinities and
  // NaN are rejected after parsing.
  if (*b == '+') ++b;
  double v = 0;
  auto [p, ec] = std::from_chars(b, t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

std::string FloatToStr(double v) {
  char buf[64];
  // %.15g switches to an exponent once it reaches 15 digits: 0.1 gives "0.1", 1e20 gives "1e+20".
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The first vsnprintf consumes ap, so the copy feeds the second pass; a zero or negative length
  // leaves the result empty.
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string r;
  if (n > 0) {
    // One extra byte holds the terminator vsnprintf writes; the resize after it drops that byte
    // again.
    r.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(r.data(), r.size(), fmt, ap2);
    r.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return r;
}

namespace {
// Decodes one code point at s[i]; returns its length, or 0 for an invalid sequence.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
  else return 0;
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms fail the minimum check: C0 80 decodes to 0, below 0x80, and is rejected like
  // surrogates and values above 0x10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
}  // namespace

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const size_t n = DecodeUtf8(s, i, cp);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const size_t n = DecodeUtf8(s, i, cp);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // Only one byte is skipped per failure, so a cut-off E2 82 turns into two U+FFFD, one for
      // each byte.
      AppendUtf8(out, 0xFFFD);
      ++i;
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = DecodeUtf8(s, i, cp);
    if (!n) {
      cp = 0xFFFD;
      n = 1;
    }
    i += n;
    // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // Only a high surrogate directly followed by a low one is joined: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = U+1F600; a lone surrogate of either kind becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf8ToUtf16LEBytes(std::string_view s) {
  const std::u16string u = Utf8ToUtf16(s);
  std::string out(u.size() * 2, '\0');
  for (size_t i = 0; i < u.size(); ++i) {
    out[2 * i] = static_cast<char>(u[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(u[i] >> 8);
  }
  return out;
}

std::string Utf16LEBytesToUtf8(std::string_view bytes) {
  // The unit count is the byte count halved, so an odd trailing byte is dropped.
  std::u16string u(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < u.size(); ++i)
    u[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                 (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return Utf16ToUtf8(u);
}

// Only the first "=" splits: "a=b=c" has the name "a" and the value "b=c"; a line without "=" is
// all name.
std::string NameOfLine(std::string_view line) {
  const size_t eq = line.find('=');
  return std::string(eq == std::string_view::npos ? line : line.substr(0, eq));
}

std::string ValueOfLine(std::string_view line) {
  const size_t eq = line.find('=');
  return eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1));
}
