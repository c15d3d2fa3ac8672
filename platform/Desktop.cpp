/*
 * Hands desktop requests to other programs as argument vectors: the FileManager1 D-Bus methods are
 * called through the dbus-send tool via RunProcess, while xdg-open, started detached, opens a path
 * with its default program and serves as the fallback for showing an item.
 */
#include "platform/Desktop.h"

#include <cerrno>
#include <vector>

#include "platform/Spawn.h"
#include "platform/Trash.h"

namespace platform {

namespace {

// A D-Bus call to the session's file manager; 0 when it answered within the time.
int CallFileManager(const char* method, const std::string& path) {
  // The last argument is the empty startup id that the FileManager1 methods take after the list of
  // URIs.
  const std::vector<std::string> argv = {"dbus-send",
                                         "--session",
                                         "--print-reply",
                                         "--reply-timeout=2000",
                                         "--dest=org.freedesktop.FileManager1",
                                         "/org/freedesktop/FileManager1",
                                         std::string("org.freedesktop.FileManager1.") + method,
                                         "array:string:" + FileUri(path),
                                         "string:"};
  int exitCode = 0;
  std::string output;
  const int err = RunProcess(argv, "", 3000, exitCode, output);
  if (err != 0) return err;
  // A process that started but exited with a failure, such as no service answering, becomes
  // ENOTSUP; an error starting it is passed through.
  return exitCode == 0 ? 0 : ENOTSUP;
}

// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
std::string ParentFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The trash-info Path= form is the same percent-encoding a file URI wants.
std::string FileUri(const std::string& path) { return "file://" + TrashInfoEscape(path); }

int OpenWithDefaultApp(const std::string& path) { return SpawnDetached({"xdg-open", path}); }

int ShowInFileManager(const std::string& path) {
  // The fallback opens the parent folder without selecting the item.
  if (CallFileManager("ShowItems", path) == 0) return 0;
  return OpenWithDefaultApp(ParentFolder(path));
}

int ShowItemProperties(const std::string& path) { return CallFileManager("ShowItemProperties", path); }

}  // namespace platform
