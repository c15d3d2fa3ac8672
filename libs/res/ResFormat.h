// Filling the format specifiers of language-file texts ("%s", "%d", "%.2d", "%d%%").
//
// Language files are edited by translators and users, so a text may hold other or
// more specifiers than the caller passes. FormatText never reads past its arguments
// and never trusts the text: every argument carries its own type, a specifier without
// an argument gives an empty text, an integer given for "%s" prints as a number and a
// text given for "%d" prints as it is. Unknown conversions are copied literally.
// Pure functions; any thread may call them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

class TFormatArg {
 public:
  enum class TKind { Int, UInt, Float, Text };

  TFormatArg(const char* s) : FKind(TKind::Text), FText(s ? s : "") {}
  TFormatArg(std::string_view s) : FKind(TKind::Text), FText(s) {}
  TFormatArg(const std::string& s) : FKind(TKind::Text), FText(s) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  TFormatArg(T v) : FKind(TKind::Int), FInt(v) {}
  template <typename T,
            std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T> && !std::is_same_v<T, bool>, int> = 0>
  TFormatArg(T v) : FKind(TKind::UInt), FUInt(v) {}
  TFormatArg(bool v) : FKind(TKind::Int), FInt(v ? 1 : 0) {}
  TFormatArg(double v) : FKind(TKind::Float), FFloat(v) {}

  TKind Kind() const { return FKind; }
  int64_t Int() const { return FInt; }
  uint64_t UInt() const { return FUInt; }
  double Float() const { return FFloat; }
  std::string_view Text() const { return FText; }

 private:
  TKind FKind;
  int64_t FInt = 0;
  uint64_t FUInt = 0;
  double FFloat = 0;
  std::string_view FText;  // the caller's text lives until FormatText returns
};

// Fills pattern's specifiers with args in order: "%" [flags] [width] [.precision]
// [length] conversion, conversions d i u x X c s f e g E G, and "%%" for "%".
std::string FormatText(std::string_view pattern, std::initializer_list<TFormatArg> args);

// FormatText of the language text of `id` (ResString).
std::string ResFormat(std::string_view id, std::initializer_list<TFormatArg> args);
