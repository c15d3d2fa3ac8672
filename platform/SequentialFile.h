// Streaming access to files too large to hold in memory at once (state files of
// millions of lines): a front-to-back reader, and a writer that builds the new version
// under a temporary name and puts it in place only once it is complete and on disk, so
// a crash leaves the old version or the new one, never a mix.
//
// Each object belongs to one thread at a time. Failures are errno values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class TSequentialReader {
 public:
  TSequentialReader() = default;
  ~TSequentialReader();
  TSequentialReader(const TSequentialReader&) = delete;
  TSequentialReader& operator=(const TSequentialReader&) = delete;

  // 0 or errno (ENOENT, EACCES, EISDIR for a folder, ...).
  int Open(const std::string& path);
  // Up to `size` bytes into `buffer`; 0 at the end of the file; -1 on failure (Error()).
  long Read(char* buffer, size_t size);
  int Error() const { return FError; }
  void Close();

 private:
  int FFd = -1;
  int FError = 0;
};

class TReplacingWriter {
 public:
  TReplacingWriter() = default;
  ~TReplacingWriter();  // an uncommitted new version is removed
  TReplacingWriter(const TReplacingWriter&) = delete;
  TReplacingWriter& operator=(const TReplacingWriter&) = delete;

  // Starts a new version of `path` in `path` + ".tmp" (created exclusively, never
  // through a link; a stale one is removed first) with permission bits `mode`.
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
  std::string FPath;
  std::string FTempPath;
};

// A regular file (links followed) exists at `path`.
bool RegularFileExists(const std::string& path);
// Removes a file (a link itself, never its target). 0 or errno; a missing file is 0.
int RemoveFile(const std::string& path);

}  // namespace platform
