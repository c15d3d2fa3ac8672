// Numbers and words for display. Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Upper-cases a to z at the start of the text and after every blank; everything
// else, letters outside ASCII included, stays as it is.
std::string CapitalizeWords(std::string_view text);

// The decimal text with the locale's thousands separator between groups of three
// digits ("," when the locale has none): 1234567 -> "1,234,567". The second form
// takes the separator.
std::string FormatThousands(int64_t value);
std::string FormatThousands(int64_t value, std::string_view separator);

// A short size text with three significant digits: "512 bytes", "1.50 KB",
// "1.46 MB", "11.7 MB", "117 GB" (units of 1024, digits cut, not rounded).
std::string FormatByteSize(int64_t value);
