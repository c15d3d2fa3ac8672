/*
 * Mounts a size-limited tmpfs on a chosen folder for one test and lazily detaches it on request or
 * at destruction.
 */
#include "tests/support/SmallFileSystem.h"

#include <sys/mount.h>
#include <sys/stat.h>

TSmallFileSystem::TSmallFileSystem(const std::string& mountPoint, size_t bytes) : FPath(mountPoint) {
  mkdir(mountPoint.c_str(), 0755);
  std::string opts = "size=" + std::to_string(bytes) + ",mode=0755";
  // Stays false when mount fails, for example without root; Unmount then does nothing.
  FMounted = mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

TSmallFileSystem::~TSmallFileSystem() { Unmount(); }

void TSmallFileSystem::Unmount() {
  // MNT_DETACH takes it out of the tree at once, even while files on it are open.
  if (FMounted) umount2(FPath.c_str(), MNT_DETACH);
  FMounted = false;
}
