#include "libs/utils/CRC32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <memory>

#include "platform/FileHandle.h"

uint32_t UpdateCRC32(uint8_t b, uint32_t crc) {
  static const auto* table = get_crc_table();
  return static_cast<uint32_t>(table[(crc ^ b) & 0xFF]) ^ (crc >> 8);
}

uint32_t CRC32OfBuffer(const void* data, size_t length) { return ContinueCRC32(0, data, length); }

namespace {

uint32_t ZlibCRC32(uint32_t start, const Bytef* p, size_t length) {
  uLong crc = start;
  while (length > 0) {
    // zlib takes the length as uInt; feed very large blocks in pieces.
    const uInt n = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
    crc = crc32(crc, p, n);
    p += n;
    length -= n;
  }
  return static_cast<uint32_t>(crc);
}

#if defined(__x86_64__)
// Carry-less multiplication folds 64 bytes per step (four 16-byte lanes, each multiplied
// forward by x^(512±32) mod P), then the lanes into one, whose CRC (as a 16-byte message
// from a zero register) is the CRC of everything folded: zlib's table code finishes that
// and the tail. About twice zlib's speed on large blocks here (the snapshot's CRC is taken
// over hundreds of megabytes).
__attribute__((target("pclmul,sse4.1"))) inline __m128i Load16(const unsigned char* q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold16(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t FoldedCRC32(uint32_t start, const unsigned char* p,
                                                              size_t length) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);  // 64-byte stride
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);  // 16-byte stride
  // The register enters as the first four bytes' complement (zlib's pre-inversion).
  __m128i x1 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(static_cast<int>(~start)));
  __m128i x2 = Load16(p + 16), x3 = Load16(p + 32), x4 = Load16(p + 48);
  p += 64;
  length -= 64;
  for (; length >= 64; p += 64, length -= 64) {
    x1 = Fold16(x1, k1k2, Load16(p));
    x2 = Fold16(x2, k1k2, Load16(p + 16));
    x3 = Fold16(x3, k1k2, Load16(p + 32));
    x4 = Fold16(x4, k1k2, Load16(p + 48));
  }
  x1 = Fold16(x1, k3k4, x2);
  x1 = Fold16(x1, k3k4, x3);
  x1 = Fold16(x1, k3k4, x4);
  for (; length >= 16; p += 16, length -= 16) x1 = Fold16(x1, k3k4, Load16(p));
  alignas(16) unsigned char folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), x1);
  return ZlibCRC32(ZlibCRC32(0xFFFFFFFFu, folded, sizeof folded), p, length);
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

uint32_t ContinueCRC32(uint32_t start, const void* data, size_t length) {
  const auto* p = static_cast<const Bytef*>(data);
#if defined(__x86_64__)
  if (length >= 256 && HasCarrylessMultiply()) return FoldedCRC32(start, p, length);
#endif
  return ZlibCRC32(start, p, length);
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
      crc = ContinueCRC32(static_cast<uint32_t>(crc), buffer + off, n);
      if (continueCheck && !continueCheck()) return ~static_cast<uint32_t>(crc);
    }
  }
  return static_cast<uint32_t>(crc);
}
