// Thin wrappers over PCRE2 for the engine's pattern matches and substitutions.
// Patterns run in UTF mode; "(?i)" at the start makes a pattern case-insensitive.
// Subjects need not be valid UTF-8: invalid bytes never match a pattern item and
// pass through replacements and splits unchanged (file names on Linux are bytes).
//
// Compiled patterns are cached process-wide (the same few patterns run once per
// file), so every function may be called from any thread at the same time.
//
// Failure: an invalid pattern never throws. RegExReplace then returns the input
// unchanged, RegExMatches returns false, RegExSplit appends nothing, and `error`
// (when given) receives the engine's message with the offset; it is cleared on success.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Every match replaced by `replacement`, in which "$n", "${n}" and "${name}" insert
// groups and "$$" inserts a dollar sign; every other character is literal.
std::string RegExReplace(std::string_view input, std::string_view pattern,
                         std::string_view replacement, std::string* error = nullptr);

// Whether the pattern matches anywhere in input.
bool RegExMatches(std::string_view input, std::string_view pattern, std::string* error = nullptr);

// Whether the pattern matches; `groups` receives the whole match followed by every
// capture group (an unset group gives an empty text). Empty when nothing matches.
bool RegExMatchGroups(std::string_view input, std::string_view pattern,
                      std::vector<std::string>& groups, std::string* error = nullptr);

// Appends to `list` the pieces of input between matches of pattern, empty pieces
// included; no match appends the whole input as one piece.
void RegExSplit(std::string_view pattern, std::string_view input, std::vector<std::string>& list,
                std::string* error = nullptr);

// True when the pattern compiles; otherwise false and `error` holds the reason.
// For checking user-written patterns before they are used.
bool RegExIsValid(std::string_view pattern, std::string* error = nullptr);
