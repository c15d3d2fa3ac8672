// Parsing of FTP folder listings into remote entries: MLSD lines (RFC 3659 facts), and
// the two LIST forms servers send without MLSD: the Unix "ls -l" form and the DOS form.
//
// A line that parses as nothing, and entries whose name could not be used as one folder
// entry ("", ".", "..", a name holding "/" or a control character), are not entries; they
// are counted in `skipped` so the caller can report them. Names are kept byte for byte.
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "libs/utils/RemoteClient.h"

// "YYYYMMDDHHMMSS[.sss]" (UTC) as seconds since 1970; false when malformed.
bool ParseFtpTimeVal(std::string_view text, int64_t& utcSeconds);
// utcSeconds as "YYYYMMDDHHMMSS" (the form of MFMT and MDTM).
std::string FormatFtpTimeVal(int64_t utcSeconds);

// One MLSD/MLST line: "fact=value;fact=value; name". False when it is not such a line.
bool ParseMlsdLine(std::string_view line, TRemoteEntry& entry);
// One LIST line in the Unix or DOS form. `nowUtc` decides the year of Unix dates that
// give a time instead of one (the last twelve months). False when it is neither form.
bool ParseListLine(std::string_view line, int64_t nowUtc, TRemoteEntry& entry);

// Whether a listed name can be one entry of the folder listed.
bool IsUsableEntryName(std::string_view name);

// A whole MLSD (mlsd true) or LIST reply body: usable entries to `entries`; lines that
// are not entries, "." and ".." left out silently, other unusable lines counted.
void ParseFtpListing(std::string_view body, bool mlsd, int64_t nowUtc, std::vector<TRemoteEntry>& entries,
                     int& skipped);
