// Memory mapping of open files (see FileHandle.h): the calls under TMemoryFile.
// Functions return 0 or the errno value and may be called from any thread.
//
// A mapped file that another process shrinks raises SIGBUS on access to the lost
// pages; map only files whose size cannot change underneath (our own temporary
// copies), and read files that others may write through FileHandle.h instead.
#pragma once

#include <cstdint>

#include "platform/FileHandle.h"

namespace platform {

// Maps `length` bytes at `offset` (a multiple of MappingGranularity()), shared.
// `sequential` tells the kernel to read ahead aggressively.
int MapFileView(TFileHandle handle, int64_t offset, int64_t length, bool writable,
                bool sequential, void*& view);
void UnmapFileView(void* view, int64_t length);

// The unit that view offsets must be a multiple of (the page size).
int64_t MappingGranularity();

}  // namespace platform
