// A small tmpfs mounted for one test: a real "disk full" and a second file system
// (tests run as root). Unmounted (lazily) at the end.
#pragma once

#include <cstddef>
#include <string>

class TSmallFileSystem {
 public:
  // Creates `mountPoint` when missing and mounts a tmpfs of `bytes` on it.
  TSmallFileSystem(const std::string& mountPoint, size_t bytes);
  ~TSmallFileSystem();
  TSmallFileSystem(const TSmallFileSystem&) = delete;
  TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

  bool Mounted() const { return FMounted; }
  // Unmounts it now (a disk pulled out): the mount point is an empty folder again.
  void Unmount();
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
  bool FMounted = false;
};
