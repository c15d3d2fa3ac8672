// Folders inside a synchronised root, reached without following symbolic links.
//
// A run writes only inside its two roots. A symbolic link to a folder that appears inside
// a root (planted by someone, or left there since the listing) must not carry a write
// outside it: everything below the root is opened component by component relative to
// the root's open folder, with O_NOFOLLOW, so a link anywhere in the path fails the
// operation with frLinkInPath instead of being followed. The root itself is the user's
// choice and may be reached through links.
//
// Any thread; a TFolderHandle is used by one thread at a time. Failures come back as a
// TFileOpError (Code 0 = success); nothing throws.
#pragma once

#include <string>

#include "platform/FileOpError.h"

namespace platform {

// An open folder (O_RDONLY|O_DIRECTORY); closed by the destructor. Movable.
class TFolderHandle {
 public:
  TFolderHandle() = default;
  ~TFolderHandle() { Close(); }
  TFolderHandle(TFolderHandle&& other) noexcept
      : FFd(other.FFd), FPath(std::move(other.FPath)), FDevice(other.FDevice), FInode(other.FInode) {
    other.FFd = -1;
  }
  TFolderHandle& operator=(TFolderHandle&& other) noexcept;
  TFolderHandle(const TFolderHandle&) = delete;
  TFolderHandle& operator=(const TFolderHandle&) = delete;

  bool IsOpen() const { return FFd >= 0; }
  int Fd() const { return FFd; }
  const std::string& Path() const { return FPath; }  // the folder's path as asked for
  // True while Path() still names the folder this handle holds (not removed, renamed away
  // or replaced by a link since it was opened): one stat, so a handle can be reused.
  bool StillAtPath() const;
  void Close();

 private:
  friend TFileOpError OpenFolderBeneath(const std::string&, const std::string&, bool, TFolderHandle*);
  int FFd = -1;
  std::string FPath;
  unsigned long long FDevice = 0, FInode = 0;
};

// True when `path` is `root` or lies below it (whole components, byte for byte), and the
// part below holds no "." or ".." component.
bool IsPathBeneath(const std::string& root, const std::string& path);

// Opens `folder`, which must be `root` or lie below it. With `create`, a missing root is
// created with its parents (links followed: the configured path), and every missing folder
// below it with mode 0777 minus the umask. Fails with frLinkInPath when a component below
// the root is a symbolic link, frOutsideRoot when `folder` is not below `root`, and the
// system's error otherwise (ENOENT without `create`, ENOTDIR when a file stands in the way).
TFileOpError OpenFolderBeneath(const std::string& root, const std::string& folder, bool create,
                               TFolderHandle* handle);

// Checks that the folder holding `path` can be reached below `root` without links and is
// the very folder that `path` names, before an operation that can only work by path (a
// move into the Trash). ENOENT when that folder is gone.
TFileOpError CheckParentBeneath(const std::string& root, const std::string& path);

}  // namespace platform
