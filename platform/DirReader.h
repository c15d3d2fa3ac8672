// Fast enumeration of one folder at a time.
//
// The folder is opened once; its entries are read in large getdents64 batches into a
// buffer the reader owns, and each entry is examined with fstatat relative to the open
// folder. No path is resolved per entry and nothing is allocated per entry, so listing
// millions of entries costs little more than the system calls themselves.
//
// What an entry is (lstat semantics, decided here so every caller agrees):
// - a regular file, or a symbolic link to one: `File` (a link reports its target's size,
//   time and mode, since its content is what gets synchronised; `IsLink` tells it apart);
// - a real folder: `Directory`;
// - a link to a folder: `LinkToDirectory` (never followed: loops and escapes are impossible);
// - a link whose target is missing or cannot be resolved (loops, denied access):
//   `DanglingLink`;
// - FIFOs, sockets, devices and links to them: `Special` (never opened: reading one blocks).
// An entry that vanishes between the batch read and its fstatat is skipped silently, as if
// the batch had been read a moment later.
//
// One reader serves one thread; reuse it for folder after folder to keep its buffer. It
// keeps the folder it read last open, and opens a folder below that one relative to it,
// so walking down a deep tree does not resolve ever longer paths.
// Failures are errno values, never exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class TDirEntryKind : uint8_t { File, Directory, LinkToDirectory, DanglingLink, Special };

// Attribute bits of an entry: the numbers the engine and its filters use.
constexpr uint32_t faReadOnlyBit = 1;   // the owner has no write permission
constexpr uint32_t faHiddenBit = 2;     // the name starts with "."
constexpr uint32_t faSystemBit = 4;     // not a regular file, folder or symbolic link
constexpr uint32_t faDirectoryBit = 16;

struct TDirEntry {
  std::string_view Name;  // valid until the next Next(), Open() or Close()
  TDirEntryKind Kind = TDirEntryKind::File;
  bool IsLink = false;  // the entry itself is a symbolic link
  uint32_t Mode = 0;    // st_mode of what Kind describes (a link's target for a link to a file)
  uint32_t Attr = 0;    // faReadOnlyBit | faHiddenBit | faSystemBit | faDirectoryBit
  int64_t Size = 0;     // bytes; 0 for folders
  int64_t MTimeSec = 0;  // modification time, UTC seconds since the Unix epoch
  int32_t MTimeNSec = 0;
  int64_t CTimeSec = 0;  // status change time: the fallback when the modification time is unusable
  int32_t CTimeNSec = 0;
  int Error = 0;  // for a DanglingLink: why the target could not be resolved
};

// The attribute bits for a mode and a name (exposed so other listings agree with this one).
uint32_t AttrFromMode(uint32_t mode, std::string_view name);

class TDirReader {
 public:
  explicit TDirReader(size_t bufferBytes = 64 * 1024);
  ~TDirReader();
  TDirReader(const TDirReader&) = delete;
  TDirReader& operator=(const TDirReader&) = delete;

  // Opens `path` as a folder, closing any folder open before. With `followLink` false a
  // final component that is a symbolic link is refused (ENOTDIR), so a folder swapped for a
  // link after its parent was listed is never entered. Returns 0 or an errno: ENOENT,
  // ENOTDIR (a file), EACCES (no permission to read the folder or to look inside it), ...
  int Open(const std::string& path, bool followLink = true);

  // The next entry ("." and ".." skipped). False at the end of the folder (Error() == 0)
  // or when reading or examining an entry failed (Error() holds the errno).
  bool Next(TDirEntry& entry);

  int Error() const { return FError; }
  bool IsOpen() const { return FFd >= 0; }
  void Close();

 private:
  bool Fill();

  int FFd = -1;
  std::string FPath;
  int FAnchorFd = -1;  // the folder read last, kept open (see Close)
  std::string FAnchorPath;
  int FError = 0;
  size_t FBufferBytes;
  std::unique_ptr<char[]> FBuffer;
  size_t FPos = 0;
  size_t FEnd = 0;
  bool FAtEnd = false;
};

}  // namespace platform
