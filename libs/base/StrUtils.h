// Small string helpers used across the engine. Text is UTF-8 std::string;
// "ignoring case" means ASCII A-Z/a-z folding. All functions are pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ASCII case.
char AsciiLower(char c);
char AsciiUpper(char c);
std::string LowerCase(std::string_view s);  // ASCII only; other bytes unchanged
std::string UpperCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);  // ASCII case-insensitive equality
int CompareText(std::string_view a, std::string_view b);  // ASCII case-insensitive, <0/0/>0
bool StartsText(std::string_view prefix, std::string_view s);  // case-insensitive
bool EndsText(std::string_view suffix, std::string_view s);    // case-insensitive

// Blanks and control characters (<= 0x20) at either end.
std::string Trim(std::string_view s);
// The same without a copy: a view into `s`.
std::string_view TrimView(std::string_view s);
std::string_view TrimLeftView(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Splits at every occurrence of `sep` (empty parts kept).
std::vector<std::string> SplitString(std::string_view s, std::string_view sep);
// The lines of a text: split at "\n", a "\r" before it dropped; a final line end adds no
// empty line.
std::vector<std::string> SplitLines(std::string_view text);
std::string JoinStrings(const std::vector<std::string>& parts, std::string_view sep);
// Replaces every occurrence; `ignoreCase` folds ASCII only.
std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to,
                             bool ignoreCase = false);

// Integer conversion: optional sign, decimal digits; "0x"/"$" prefixes give hexadecimal
// when `allowHex`. Surrounding blanks are accepted. False when the whole text does not convert
// or the value does not fit.
bool TryStrToInt64(std::string_view s, int64_t& out, bool allowHex = true);
bool TryStrToInt(std::string_view s, int32_t& out, bool allowHex = true);
int32_t StrToIntDef(std::string_view s, int32_t def);
int64_t StrToInt64Def(std::string_view s, int64_t def);
// Floating point with "." as the decimal separator, independent of the locale.
bool TryStrToFloat(std::string_view s, double& out);
// Up to 15 significant digits, "." as the separator, no exponent for ordinary values.
std::string FloatToStr(double v);

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// UTF-8 / UTF-16 (little-endian code units). Invalid UTF-8 bytes become U+FFFD;
// unpaired surrogates become U+FFFD.
bool IsValidUtf8(std::string_view s);
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// Bytes of a UTF-16LE file body (no mark) <-> UTF-8.
std::string Utf8ToUtf16LEBytes(std::string_view s);
std::string Utf16LEBytesToUtf8(std::string_view bytes);
// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string SanitizeUtf8(std::string_view s);

// "name=value" list helpers (the engine's string lists of that form).
std::string NameOfLine(std::string_view line);   // text before the first "="
std::string ValueOfLine(std::string_view line);  // text after the first "=", "" without "="
