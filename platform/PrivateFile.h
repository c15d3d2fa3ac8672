// Reading files that hold secrets (~/.netrc): the content is used only when the
// file is private to its owner, as curl and ftp expect. Any thread may call these.
#pragma once

#include <string>

namespace platform {

// $HOME, else the home folder of the effective user from the password database.
// No trailing "/". Empty when neither is known.
std::string HomeFolder();

enum class TPrivateReadResult { Ok, Missing, NotPrivate, Failed };

// Reads the whole regular file `path` (links followed) into `data`. NotPrivate when
// group or others may read it (the content is then not read); Missing when there is
// no such file; Failed for any other error. `error` (when given) says why, naming
// the path only.
TPrivateReadResult ReadPrivateFile(const std::string& path, std::string& data,
                                   std::string* error = nullptr);

}  // namespace platform
