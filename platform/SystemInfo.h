// Facts about the machine and the user's settings: host name, time zone, number
// format, temporary folder, random bytes. Any thread may call these.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The machine's host name up to its first "." ("" when it cannot be read).
std::string HostName();

// The local zone's standard offset from UTC in minutes, east positive (India: 330),
// without daylight saving.
int StandardUtcOffsetMinutes();

// The thousands separator of the user's numeric locale (LC_NUMERIC, else LC_ALL,
// else LANG); "" when the locale has none or cannot be loaded.
std::string LocaleThousandsSeparator();
// The same for a given locale name (exposed for tests).
std::string ThousandsSeparatorOfLocale(const std::string& localeName);

// $TMPDIR when set and a folder, else /tmp; with a trailing "/".
std::string TempFolder();
// Creates a new empty file `folder` + prefix + six random characters (mode 0600)
// and returns its path; "" with `error` set to the errno value on failure.
std::string CreateUniqueFile(const std::string& folder, const std::string& prefix, int& error);

// Fills `out` with bytes from the kernel's random source; false on failure.
bool RandomBytes(void* out, size_t length);

// Every entry of the process environment ("NAME=VALUE"), in the system's order.
std::vector<std::string> EnvironmentEntries();
// Sets a variable of this process's environment (inherited by the programs it starts).
// Main thread, before other threads read the environment.
void SetEnvironmentVariable(const std::string& name, const std::string& value);

// `path` made absolute against the current working folder (nothing is resolved; an
// absolute path is returned as it is; "" when the working folder cannot be read).
std::string AbsolutePath(const std::string& path);

}  // namespace platform
