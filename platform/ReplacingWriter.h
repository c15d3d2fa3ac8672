// Streaming replacement of a file too large to build in memory first (state files of
// millions of lines): the new version is written under a temporary name beside the file
// and put in place only once it is complete and on disk, so a crash leaves the old
// version or the new one, never a mix. (platform/AtomicFile.h does the same for a
// version held in memory.)
//
// One object belongs to one thread at a time. Failures are errno values.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class TReplacingWriter {
 public:
  TReplacingWriter() = default;
  ~TReplacingWriter();  // an uncommitted new version is removed
  TReplacingWriter(const TReplacingWriter&) = delete;
  TReplacingWriter& operator=(const TReplacingWriter&) = delete;

  // Starts a new version of `path` in `path` + ".tmp" (created exclusively, never
  // through a link; a stale one is removed first). The new version gets the mode and
  // owner of the file it replaces (platform/OwnFile.h), or permission bits `mode` when
  // there is none; a link at `path` is replaced, never written through.
  int Create(const std::string& path, unsigned mode = 0600);
  // Writes everything (short writes are continued). 0 or errno.
  int Write(std::string_view data);
  // Flushes the data to disk, renames the new version over `path` and flushes the folder.
  // 0 or errno; on failure the old version of `path` is untouched and the new one removed.
  int Commit();
  // Drops the new version; `path` is untouched.
  void Abort();
  bool IsOpen() const { return FFd >= 0; }

 private:
  int FFd = -1;
  unsigned FMode = 0600;
  std::string FPath;
  std::string FTempPath;
};

}  // namespace platform
