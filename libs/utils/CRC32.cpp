#include "libs/utils/CRC32.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include "platform/FileHandle.h"

uint32_t UpdateCRC32(uint8_t b, uint32_t crc) {
  static const auto* table = get_crc_table();
  return static_cast<uint32_t>(table[(crc ^ b) & 0xFF]) ^ (crc >> 8);
}

uint32_t CRC32OfBuffer(const void* data, size_t length) { return ContinueCRC32(0, data, length); }

uint32_t ContinueCRC32(uint32_t start, const void* data, size_t length) {
  uLong crc = start;
  const auto* p = static_cast<const Bytef*>(data);
  while (length > 0) {
    // zlib takes the length as uInt; feed very large blocks in pieces.
    const uInt n = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
    crc = crc32(crc, p, n);
    p += n;
    length -= n;
  }
  return static_cast<uint32_t>(crc);
}

namespace {

// One read buffer per thread: checksums run per file on every copy thread, and
// a fresh megabyte for each small file would cost more than reading it.
constexpr size_t kReadChunk = 1024 * 1024;

unsigned char* ThreadReadBuffer() {
  thread_local std::unique_ptr<unsigned char[]> buffer(new unsigned char[kReadChunk]);
  return buffer.get();
}

struct THandleGuard {
  platform::TFileHandle Handle = platform::kInvalidFileHandle;
  ~THandleGuard() { platform::CloseFileHandle(Handle); }
};

}  // namespace

uint32_t FileCRC32(const std::string& path, const TContinueCheck& continueCheck) {
  if (continueCheck && !continueCheck()) return 0;
  THandleGuard file;
  if (platform::OpenFileForRead(path, file.Handle) != 0) return 0;
  int64_t size = 0;
  if (platform::GetHandleSize(file.Handle, size) != 0 || size == 0) return 0;
  platform::AdviseSequentialRead(file.Handle);

  unsigned char* buffer = ThreadReadBuffer();
  uLong crc = crc32(0L, Z_NULL, 0);
  for (;;) {
    size_t got = 0;
    if (platform::ReadFileHandle(file.Handle, buffer, kReadChunk, got) != 0) return 0;
    if (got == 0) break;
    for (size_t off = 0; off < got; off += kCRC32CheckBlock) {
      const size_t n = std::min(kCRC32CheckBlock, got - off);
      crc = crc32(crc, buffer + off, static_cast<uInt>(n));
      if (continueCheck && !continueCheck()) return ~static_cast<uint32_t>(crc);
    }
  }
  return static_cast<uint32_t>(crc);
}
