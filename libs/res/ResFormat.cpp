/*
 * Fills printf-style specifiers in a text by walking the pattern once. FormatText splits each
 * specifier into flags, width, precision and conversion, then takes the next argument. FormatOne
 * renders that argument by its own kind. Numbers go to snprintf with a format built here, never
 * with the pattern itself.
 */
#include "libs/res/ResFormat.h"

#include <cstdio>
#include <string>

#include "libs/res/Res.h"

namespace {

// Keeps a hostile width such as "%999999999d" from producing a huge text.
constexpr int kMaxWidth = 256;

// Writes into a fixed 512-byte buffer, so longer output is cut to 511 characters. An encoding
// error gives "". Width and precision are capped at 256, so ordinary specifiers fit.
std::string Printf(const std::string& format, auto value) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, format.c_str(), value);
  if (n < 0) return {};
  return std::string(buf, static_cast<size_t>(n < static_cast<int>(sizeof buf) ? n : sizeof buf - 1));
}

std::string FormatOne(const std::string& flags, int width, int precision, char conv,
                      const TFormatArg* arg) {
  // A specifier left without an argument produces nothing.
  if (!arg) return {};
  // The pattern's length modifiers are dropped here. "ll" is added later to match the 64-bit value
  // passed.
  std::string format(1, '%');
  format += flags;
  if (width >= 0) format += std::to_string(width);
  if (precision >= 0) {
    format += '.';
    format += std::to_string(precision);
  }
  using K = TFormatArg::TKind;
  switch (conv) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'c': {
      if (arg->Kind() == K::Text) return std::string(arg->Text());
      if (conv == 'c') {
        const int64_t v = arg->Kind() == K::Int ? arg->Int() : static_cast<int64_t>(arg->UInt());
        // Keeps only the low byte of the integer.
        return std::string(1, static_cast<char>(v));
      }
      const bool isSigned = conv == 'd' || conv == 'i';
      if (arg->Kind() == K::Float) {
        // A float for an integer conversion is truncated toward zero first: 2.9 with "%d" gives
        // "2".
        return Printf(format + (isSigned ? "lld" : std::string("ll") + conv),
                      static_cast<long long>(arg->Float()));
      }
      if (isSigned && arg->Kind() == K::Int) return Printf(format + "lld", static_cast<long long>(arg->Int()));
      // A UInt stays unsigned under %d, so 18446744073709551615 keeps its digits instead of
      // turning negative.
      if (isSigned) return Printf(format + "llu", static_cast<unsigned long long>(arg->UInt()));
      // An Int under u, x or X is read as 64-bit unsigned: -1 with "%x" gives "ffffffffffffffff".
      const unsigned long long u = arg->Kind() == K::Int ? static_cast<unsigned long long>(arg->Int())
                                                         : static_cast<unsigned long long>(arg->UInt());
      return Printf(format + "ll" + (conv == 'u' ? 'u' : conv), u);
    }
    case 'f': case 'e': case 'g': case 'E': case 'G': {
      if (arg->Kind() == K::Text) return std::string(arg->Text());
      const double v = arg->Kind() == K::Float ? arg->Float()
                       : arg->Kind() == K::Int ? static_cast<double>(arg->Int())
                                               : static_cast<double>(arg->UInt());
      return Printf(format + conv, v);
    }
    default: {  // 's'
      std::string text;
      if (arg->Kind() == K::Text) text = std::string(arg->Text());
      else if (arg->Kind() == K::Int) text = std::to_string(arg->Int());
      else if (arg->Kind() == K::UInt) text = std::to_string(arg->UInt());
      else text = Printf(std::string("%g"), arg->Float());
      // Precision cuts the text, then width pads it with spaces, on the right under "-". For
      // example, "%-5.2s" with "abc" gives "ab   ". Other flags have no effect for %s.
      if (precision >= 0 && text.size() > static_cast<size_t>(precision)) text.resize(static_cast<size_t>(precision));
      if (width > 0 && text.size() < static_cast<size_t>(width)) {
        const std::string pad(static_cast<size_t>(width) - text.size(), ' ');
        text = flags.find('-') != std::string::npos ? text + pad : pad + text;
      }
      return text;
    }
  }
}

}  // namespace

std::string FormatText(std::string_view pattern, std::initializer_list<TFormatArg> args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  // Arguments are consumed left to right, one per filled specifier. Any left over are ignored.
  const TFormatArg* next = args.begin();
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    size_t j = i + 1;
    std::string flags;
    while (j < pattern.size() && std::string_view("-+ #0").find(pattern[j]) != std::string_view::npos)
      flags += pattern[j++];
    auto readNumber = [&](int& value) {
      value = -1;
      while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') {
        // The value stays capped at 256 from the third digit of "%999999999d" on, so it cannot
        // overflow an int.
        value = (value < 0 ? 0 : value) * 10 + (pattern[j++] - '0');
        if (value > kMaxWidth) value = kMaxWidth;
      }
    };
    int width = -1, precision = -1;
    readNumber(width);
    if (j < pattern.size() && pattern[j] == '.') {
      ++j;
      readNumber(precision);
      // A bare "." means precision 0, as in printf, so "%.s" gives "".
      if (precision < 0) precision = 0;
    }
    while (j < pattern.size() && std::string_view("hlLqjzt").find(pattern[j]) != std::string_view::npos) ++j;
    const char conv = j < pattern.size() ? pattern[j] : '\0';
    // An unknown or missing conversion copies "%" and the parsed characters unchanged, consuming
    // no argument. For "%5k", "%5" is copied and "k" follows as ordinary text.
    if (conv == '\0' || std::string_view("diuxXcsfegEG").find(conv) == std::string_view::npos) {
      // Not a specifier we fill: keep the text as it stands.
      out.append(pattern.substr(i, j - i));
      i = j;
      continue;
    }
    const TFormatArg* arg = next != args.end() ? next++ : nullptr;
    out += FormatOne(flags, width, precision, conv, arg);
    i = j + 1;
  }
  return out;
}

std::string ResFormat(std::string_view id, std::initializer_list<TFormatArg> args) {
  // A missing key gives an empty pattern, and so an empty result.
  return FormatText(ResString(id), args);
}
