// Variables and volume labels in folder texts, log paths and job command lines.
//
// ExpandVariables replaces, in this order: the predefined variables ("%DATE%",
// "%CONFIG_DIR%", ...), the user's variables, environment variables written as
// %NAME%, and a leading volume label ("Backup Disk:/Photos"), then a share text
// ("//server/share/dir") by the folder where that share is mounted. Names match
// literally, ignoring ASCII case; values are inserted literally; each entry works on
// the text as the previous ones left it, so an inserted value may hold a reference
// that a later entry or step replaces. Unknown references stay as they are.
//
// Pure apart from reading the environment and the mount table; any thread may call
// these. The mount table is read afresh on every call: callers that expand the same
// text often keep the result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The core of the expansion, with the variable lists given as "name=value" lines
// (entries with an empty name are ignored).
std::string ExpandVariables(std::string_view text, const std::vector<std::string>& predefined,
                            const std::vector<std::string>& userVariables);

// Replaces every %NAME% (ASCII case ignored) by the value of environment variable
// NAME. The second form takes the environment as "NAME=VALUE" entries; a value may
// itself hold "=".
std::string ExpandEnvVariables(std::string_view text);
std::string ExpandEnvVariables(std::string_view text, const std::vector<std::string>& environment);

// "Label:/rest" -> mount point of the mounted volume with that label (ASCII case
// ignored, first in mount-table order) + "/rest". Unchanged when the text before the
// first ":" is at most one character long, holds a "/", is not followed by "/" or the
// end, when the path is a remote URL, or when no mounted volume carries the label.
std::string ResolveVolumeLabel(std::string_view path);

// Fills two parallel lists with the mount point and the label ("" when it has none)
// of every mounted block-device volume, in mount-table order (each device once);
// returns their number.
int GetVolumeList(std::vector<std::string>& mountPoints, std::vector<std::string>& labels);
