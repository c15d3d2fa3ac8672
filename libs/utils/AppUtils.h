// Facts about the application and the machine for run summaries and identifiers,
// and handing a path to the desktop. Any thread may call these.
#pragma once

#include <string>

// The product version as four numbers joined by "." (major.minor.release.build).
std::string GetAppVersion();

// The machine's name (the host name up to its first "."); "" when unknown.
std::string GetComputerNameStr();

// A new random identifier in the registry form with braces:
// "{8C2E4F0A-1B3D-4E5F-9A7B-0C1D2E3F4A5B}" (upper-case hexadecimal, version 4).
std::string NewGUIDString();

// Opens the file or folder with the desktop's default application (xdg-open, no
// shell) and returns at once. Always true: there is nothing useful a caller could
// do when no desktop is there to show it.
bool OpenInExplorer(const std::string& path);
