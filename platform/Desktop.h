// The desktop's file manager and default applications: opening a path with its default
// program (xdg-open), showing an item in its folder and a file's properties through the
// freedesktop FileManager1 D-Bus interface. Programs are started with an argument vector,
// never a shell, so no path can change what runs. Any thread; nothing waits for the
// program that was started. Results are errno values (0 = started).
#pragma once

#include <string>

namespace platform {

int OpenWithDefaultApp(const std::string& path);
// Opens the containing folder with the item selected; a desktop without the D-Bus file
// manager gets the folder opened with xdg-open instead.
int ShowInFileManager(const std::string& path);
// Asks the file manager for the item's properties window. ENOTSUP when no file manager
// answers (the caller then shows what it can itself).
int ShowItemProperties(const std::string& path);
// "file://" + the path with every byte outside the unreserved set and "/" percent-encoded.
std::string FileUri(const std::string& path);

}  // namespace platform
