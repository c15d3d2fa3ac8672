// Existence tests and folder creation for the engine's own files (configuration,
// logs, task files). Any thread may call these.
#pragma once

#include <string>

namespace platform {

bool FileExists(const std::string& path);    // a regular file (links followed)
bool FolderExists(const std::string& path);  // a folder (links followed)
// Creates `path` and every missing parent with mode 0777 minus the umask, or `mode`.
// True when the folder exists afterwards; else false with `error` set when given.
bool ForceFolders(const std::string& path, std::string* error = nullptr, int mode = 0777);
// Removes a file; true when it is gone afterwards (also when it never existed).
bool DeleteFileIfExists(const std::string& path);
// Renames `from` to `to`, replacing a file at `to` atomically. False with `error` set
// when given.
bool RenameFile(const std::string& from, const std::string& to, std::string* error = nullptr);

}  // namespace platform
