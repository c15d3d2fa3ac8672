// Open files by descriptor: the few calls that TMemoryFile and the checksum need.
// Handles are file descriptors (kInvalidFileHandle = none). Every function returns 0
// or the errno value and may be called from any thread; one handle is used by one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using TFileHandle = int;
constexpr TFileHandle kInvalidFileHandle = -1;

// Existing files only, read-only, close-on-exec. Opening a FIFO never blocks.
int OpenFileForRead(const std::string& path, TFileHandle& handle);
// Creates or truncates the file for reading and writing (mode 0600 when created).
int CreateFileForReadWrite(const std::string& path, TFileHandle& handle);
// Size of a regular file; EISDIR for a folder, EINVAL for FIFOs, sockets and devices.
int GetHandleSize(TFileHandle handle, int64_t& size);
int SetHandleSize(TFileHandle handle, int64_t size);
// Reads up to `length` bytes at the current position; `bytesRead` 0 at the end.
// Retries interrupted calls.
int ReadFileHandle(TFileHandle handle, void* buffer, size_t length, size_t& bytesRead);
// Hint that the file will be read once from start to end.
void AdviseSequentialRead(TFileHandle handle);
// Writes all of `data` (short writes continued, interrupted calls retried).
int WriteFileHandle(TFileHandle handle, const void* data, size_t length);
// Moves the read/write position to `offset` bytes from the start.
int SeekFileHandle(TFileHandle handle, int64_t offset);
// Opens an existing file for appending (never creates it); 0 or errno.
int OpenFileForAppend(const std::string& path, TFileHandle& handle);
void CloseFileHandle(TFileHandle handle);

// Removes a file; 0 or errno (ENOENT when it is already gone).
int DeleteFilePath(const std::string& path);

}  // namespace platform
