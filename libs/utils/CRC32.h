// CRC-32 (IEEE 802.3, reflected; the value zip and PNG use: "123456789" gives
// 0xCBF43926). Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// One table step on the raw register (no pre- or post-inversion).
uint32_t UpdateCRC32(uint8_t b, uint32_t crc);

// The standard CRC-32 of a memory block.
uint32_t CRC32OfBuffer(const void* data, size_t length);
// Continues a standard CRC-32 over the next block of a stream written or read in
// pieces: start with 0; ContinueCRC32(ContinueCRC32(0, a), b) is the CRC of a + b.
uint32_t ContinueCRC32(uint32_t crc, const void* data, size_t length);

// Asked between blocks; returning false cancels the checksum.
using TContinueCheck = std::function<bool()>;

// Bytes per block between two continue checks: small enough that a cancel takes
// effect at once, large enough that the check costs nothing measurable.
constexpr size_t kCRC32CheckBlock = 64 * 1024;

// The standard CRC-32 of the file's bytes, read from start to end. 0 when the file
// cannot be opened or read, is not a regular file, is empty, or continueCheck
// answers false before the first byte. When continueCheck answers false after a
// block, the raw register so far is returned (not complemented): callers that
// cancel do not use the value.
//
// The file is read, not mapped: a file that another program shortens while it is
// being checksummed must not kill the process (a mapping would raise SIGBUS). The
// checksum covers the bytes present up to the end of the file as it is read.
uint32_t FileCRC32(const std::string& path, const TContinueCheck& continueCheck = {});
