// Cheap questions about a local folder's contents, asked without listing it.
// Any thread may call these; they keep no state.
#pragma once

#include <string>

namespace platform {

// True when `path` is a local folder (an absolute path) that can be opened and
// holds no entries besides "." and "..". False for a folder with entries, for
// one that cannot be read, for anything that is not a folder and for paths that
// are not absolute (remote URLs), so a doubtful answer never hides content.
bool IsFolderEmpty(const std::string& path);

}  // namespace platform
