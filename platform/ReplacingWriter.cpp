/*
 * Writes a new version of a file under path + ".tmp" and puts it in place only on Commit. Commit
 * gives it the old file's mode and owner, syncs its data, renames it over the path and syncs the
 * folder. Abort closes and deletes the temporary file, and it also runs from the destructor and at
 * the start of every Create, so one object can start over. The calls must come in the order
 * Create, any number of Writes, then Commit or Abort.
 */
#include "platform/ReplacingWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/OwnFile.h"

namespace platform {

TReplacingWriter::~TReplacingWriter() { Abort(); }

int TReplacingWriter::Create(const std::string& path, unsigned mode) {
  Abort();
  FPath = path;
  FMode = mode;
  // A temporary file left by a crashed run is removed first, since the exclusive create would
  // otherwise fail with EEXIST.
  FTempPath = path + ".tmp";
  ::unlink(FTempPath.c_str());
  return CreateOwnFile(FTempPath, FFd);
}

int TReplacingWriter::Write(std::string_view data) {
  if (FFd < 0) return EBADF;
  while (!data.empty()) {
    const ssize_t n = ::write(FFd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int TReplacingWriter::Commit() {
  if (FFd < 0) return EBADF;
  // The mode and owner of the version it replaces, as that is now.
  int err = KeepModeAndOwner(FFd, InspectReplacedFile(FPath), static_cast<mode_t>(FMode));
  // Data reaches the disk before the rename, so a crash after the rename cannot expose an empty or
  // partial file.
  if (err == 0 && ::fdatasync(FFd) != 0) err = errno;
  if (::close(FFd) != 0 && err == 0) err = errno;
  FFd = -1;
  // The rename runs only when every step before it succeeded; on any failure the temporary file is
  // deleted and `path` keeps its old version.
  if (err == 0 && ::rename(FTempPath.c_str(), FPath.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(FTempPath.c_str());
    return err;
  }
  // The rename itself must survive a crash too.
  const size_t slash = FPath.rfind('/');
  // The folder is derived as in PrepareOwnFile; failing to open or sync it is ignored, because the
  // replacement is already in place.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : FPath.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

void TReplacingWriter::Abort() {
  if (FFd < 0) return;
  ::close(FFd);
  FFd = -1;
  ::unlink(FTempPath.c_str());
}

}  // namespace platform
