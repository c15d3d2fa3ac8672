/*
 * Thin wrappers over mmap, munmap and the page size. A view is made with MapFileView, then
 * released with UnmapFileView using the same length. Offsets must be multiples of
 * MappingGranularity.
 */
#include "platform/FileMapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int MapFileView(TFileHandle handle, int64_t offset, int64_t length, bool writable,
                bool sequential, void*& view) {
  view = nullptr;
  // A zero or negative length, or a negative offset, is refused with EINVAL before mmap is called.
  if (length <= 0 || offset < 0) return EINVAL;
  void* p = ::mmap(nullptr, static_cast<size_t>(length),
                   writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, handle,
                   static_cast<off_t>(offset));
  if (p == MAP_FAILED) return errno;
  // madvise is only a hint, so its result is ignored and the mapping stands either way.
  if (sequential) ::madvise(p, static_cast<size_t>(length), MADV_SEQUENTIAL);
  view = p;
  return 0;
}

void UnmapFileView(void* view, int64_t length) {
  // The length must be the one the view was mapped with; a null view or a non-positive length does
  // nothing.
  if (view && length > 0) ::munmap(view, static_cast<size_t>(length));
}

int64_t MappingGranularity() {
  // A function-local static, so the page size is queried once, on first use, with thread-safe
  // initialisation. A failing sysconf falls back to 4096.
  static const int64_t page = [] {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<int64_t>(p) : int64_t{4096};
  }();
  return page;
}

}  // namespace platform
