#include "libs/utils/FormatUtils.h"

#include "libs/base/StrUtils.h"
#include "platform/SystemInfo.h"

std::string CapitalizeWords(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i)
    if (i == 0 || out[i - 1] == ' ') out[i] = AsciiUpper(out[i]);
  return out;
}

std::string FormatThousands(int64_t value, std::string_view separator) {
  // Built from the unsigned magnitude so the minus sign never gets a separator
  // after it and INT64_MIN needs no special case.
  const bool negative = value < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  std::string out = negative ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

std::string FormatThousands(int64_t value) {
  static const std::string separator = [] {
    std::string s = platform::LocaleThousandsSeparator();
    return s.empty() ? std::string(",") : s;
  }();
  return FormatThousands(value, separator);
}

std::string FormatByteSize(int64_t value) {
  if (value < 0) {
    std::string negative(1, '-');
    return negative.append(FormatByteSize(value == INT64_MIN ? INT64_MAX : -value));
  }
  if (value < 1024) return std::to_string(value) + " bytes";
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  int unit = 0;
  // Hundredths of the unit, cut rather than rounded so a size never shows larger.
  uint64_t scaled = static_cast<uint64_t>(value);
  uint64_t divisor = 1024;
  while (unit < 5 && scaled / divisor >= 1024) {
    divisor *= 1024;
    ++unit;
  }
  const uint64_t whole = scaled / divisor;
  const auto hundredths =
      static_cast<uint64_t>(static_cast<unsigned __int128>(scaled % divisor) * 100 / divisor);
  std::string number;
  if (whole >= 100)
    number = std::to_string(whole);
  else if (whole >= 10)
    number = std::to_string(whole) + "." + std::to_string(hundredths / 10);
  else
    number = Format("%llu.%02llu", static_cast<unsigned long long>(whole),
                    static_cast<unsigned long long>(hundredths));
  return number + " " + kUnits[unit];
}
