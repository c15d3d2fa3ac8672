/*
 * Parses a command line into an ordered list of name/value switches and answers lookups on it.
 * Parse splits the text with SplitAtSwitches and stores the pairs in FParams. Every getter scans
 * that list, so the first switch of a name wins. The Set methods only append, and AsString writes
 * the list back in the " /name=value" form. TCommandLineInfo collects extra parameters as plain
 * text and parses them again on each Enabled call.
 */
#include "libs/config/ParamParser.h"

#include "libs/base/StrUtils.h"

namespace {

// Splits at every run of one or more blanks followed by "/", removing both (the pattern
// " {1,}/"). Simple enough to do by hand, which keeps the parser free of the regular-
// expression engine.
std::vector<std::string_view> SplitAtSwitches(std::string_view s) {
  std::vector<std::string_view> pieces;
  size_t start = 0, i = 0;
  while (i < s.size()) {
    if (s[i] != ' ') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && s[j] == ' ') ++j;
    // Only a run of blanks that is followed by "/" splits the text. "a=1  /b" becomes "a=1" and
    // "b". "a b" stays one piece, because i jumps past its blank.
    if (j < s.size() && s[j] == '/') {
      pieces.push_back(s.substr(start, i - start));
      start = i = j + 1;
    } else {
      i = j;
    }
  }
  pieces.push_back(s.substr(start));
  return pieces;
}

}  // namespace

std::string TParamParser::Parse(std::string_view paramstr) {
  FParams.clear();
  // The leading blank lets a switch at the very start match the blank-then-slash rule. " /a=1"
  // splits into an empty piece, which is dropped below, and "a=1". Text before the first switch,
  // such as a program path, becomes a piece of its own and is kept as a switch with NoValue.
  const std::string text = " " + std::string(paramstr);
  for (std::string_view piece : SplitAtSwitches(text)) {
    if (piece.empty()) continue;
    const size_t eq = piece.find('=');
    std::string name = Trim(piece.substr(0, eq));
    std::string value;
    if (eq == std::string_view::npos) {
      value = NoValue;
    } else {
      const std::string_view rest = piece.substr(eq + 1);
      // Only the text up to a second "=" is kept, so "a=1=2" gives "1". Blanks inside a value
      // stay, so "a=x y /b" gives "x y".
      value = rest.substr(0, rest.find('='));
    }
    if (!name.empty()) FParams.emplace_back(std::move(name), std::move(value));
  }
  return "";
}

const std::string* TParamParser::Find(std::string_view pname) const {
  // This is a linear, case-insensitive scan. Returning the address of the stored value lets
  // callers tell an absent switch (null) from an empty value.
  const std::string name = Trim(pname);
  for (const auto& [n, v] : FParams)
    if (SameText(n, name)) return &v;
  return nullptr;
}

bool TParamParser::Exists(std::string_view pname) const { return Find(pname) != nullptr; }

bool TParamParser::ValueIs(std::string_view pname, std::string_view pvalue) const {
  const std::string* v = Find(pname);
  return v && SameText(*v, pvalue);
}

std::string TParamParser::GetString(std::string_view pname) const {
  const std::string* v = Find(pname);
  return v ? *v : std::string();
}

std::string TParamParser::GetString(std::string_view pname, std::string_view defvalue) const {
  const std::string* v = Find(pname);
  return v ? *v : std::string(defvalue);
}

size_t TParamParser::GetStrings(std::string_view pname, std::vector<std::string>& values) const {
  const std::string name = Trim(pname);
  for (const auto& [n, v] : FParams)
    if (SameText(n, name)) values.push_back(v);
  // The count includes any entries the caller had in `values` before the call.
  return values.size();
}

int32_t TParamParser::GetInteger(std::string_view pname) const {
  return StrToIntDef(GetString(pname), 0);
}

TDateTime TParamParser::GetDateTime(std::string_view pname) const {
  TDateTime dt = 0;
  // Unlike GetString, this trims the value before converting it. A failed conversion returns 0,
  // whatever TryTextToDateTime left in dt.
  return TryTextToDateTime(Trim(GetString(pname)), dt) ? dt : 0;
}

bool TParamParser::GetBoolean(std::string_view pname) const {
  const std::string* v = Find(pname);
  // The "1" comparison is exact, so " 1" reads as false.
  return v && (SameText(*v, "yes") || SameText(*v, "true") || *v == "1");
}

void TParamParser::SetString(std::string_view pname, std::string_view pvalue) {
  // Only the name is trimmed. An earlier switch of the same name keeps answering lookups.
  FParams.emplace_back(Trim(pname), std::string(pvalue));
}

void TParamParser::SetInteger(std::string_view pname, int32_t pvalue) {
  SetString(pname, std::to_string(pvalue));
}

void TParamParser::SetDateTime(std::string_view pname, TDateTime pvalue) {
  SetString(pname, DateTimeToText(pvalue));
}

std::string TParamParser::AsString() const {
  std::string s;
  for (const auto& [n, v] : FParams) s += " /" + n + "=" + v;
  return s;
}

void TCommandLineInfo::Add(std::string_view param) {
  FAllParams += " ";
  FAllParams += param;
  FEnabled = true;
}

bool TCommandLineInfo::Enabled() const {
  TParamParser parser;
  parser.Parse(FAllParams);
  // AllParams is parsed again on every call, so the answer depends on that text alone.
  return parser.GetCount() > 0 && !parser.Exists("minimized");
}

std::string CommandLineText(const std::vector<std::string>& args) {
  return JoinStrings(args, " ");
}
