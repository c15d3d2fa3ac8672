// TParamParser: the "/name=value" switches of a command line, and TCommandLineInfo, the
// small holder of extra parameters that the configuration keeps.
//
// Parsing never fails: a piece with an empty name is dropped, a switch without "=" reads
// as "(novalue)", anything after a second "=" is dropped, and a repeated switch answers
// every lookup with its first occurrence. Names compare ignoring ASCII case; values are
// kept as written (not trimmed). A value may hold blanks, but blanks followed by "/"
// start the next switch.
//
// Plain value classes; not shared between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/base/DateTime.h"

class TParamParser {
 public:
  // Replaces the list by the parse of `paramstr`. Returns an empty string (no parse error
  // exists).
  std::string Parse(std::string_view paramstr);

  bool Exists(std::string_view pname) const;
  bool ValueIs(std::string_view pname, std::string_view pvalue) const;
  // Value of the first switch named `pname`; empty when absent.
  std::string GetString(std::string_view pname) const;
  std::string GetString(std::string_view pname, std::string_view defvalue) const;
  // Appends every value of `pname` to `values` (not cleared); returns its new size.
  size_t GetStrings(std::string_view pname, std::vector<std::string>& values) const;
  // 0 when absent, empty or not an integer ("0x"/"$" hexadecimal accepted).
  int32_t GetInteger(std::string_view pname) const;
  // The fixed date-time form ("yyyy-mm-dd hh:nn:ss"); 0 when absent or not convertible.
  TDateTime GetDateTime(std::string_view pname) const;
  // True for "yes", "true" or "1" (any case); everything else false.
  bool GetBoolean(std::string_view pname) const;
  size_t GetCount() const { return FParams.size(); }
  void Clear() { FParams.clear(); }

  // Append a switch; an existing one of the same name still answers lookups.
  void SetString(std::string_view pname, std::string_view pvalue);
  void SetInteger(std::string_view pname, int32_t pvalue);
  void SetDateTime(std::string_view pname, TDateTime pvalue);

  // " /name=value" for every switch, in order.
  std::string AsString() const;

  static constexpr const char* NoValue = "(novalue)";

 private:
  const std::string* Find(std::string_view pname) const;

  std::vector<std::pair<std::string, std::string>> FParams;  // name, value in order
};

class TCommandLineInfo {
 public:
  // Appends " " + param to AllParams and marks the holder as used.
  void Add(std::string_view param);
  // True when AllParams parses to at least one switch and none is named "minimized".
  bool Enabled() const;
  const std::string& AllParams() const { return FAllParams; }
  bool Shutdown() const { return FShutdown; }
  void SetShutdown(bool value) { FShutdown = value; }
  int32_t ExitCode() const { return FExitCode; }
  void SetExitCode(int32_t value) { FExitCode = value; }

 private:
  bool FEnabled = false;  // set by Add; kept for callers that ask whether Add ran
  bool FShutdown = false;
  int32_t FExitCode = 0;
  std::string FAllParams;
};

// The whole command line as one text: the program path and the arguments joined by
// single blanks (the form TParamParser::Parse expects).
std::string CommandLineText(const std::vector<std::string>& args);
