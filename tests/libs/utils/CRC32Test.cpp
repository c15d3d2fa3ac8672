#include "libs/utils/CRC32.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "tests/support/TempDir.h"

namespace {
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}
}  // namespace

TEST(CRC32, StandardCheckValue) {
  const std::string digits = "123456789";
  uint32_t reg = 0xFFFFFFFF;
  for (char c : digits) reg = UpdateCRC32(static_cast<uint8_t>(c), reg);
  EXPECT_EQ(~reg, 0xCBF43926u);
  EXPECT_EQ(CRC32OfBuffer(digits.data(), digits.size()), 0xCBF43926u);
  EXPECT_EQ(CRC32OfBuffer(nullptr, 0), 0u);
  // In pieces, as a stream is written.
  uint32_t pieces = 0;
  for (size_t i = 0; i < digits.size(); i += 4)
    pieces = ContinueCRC32(pieces, digits.data() + i, std::min<size_t>(4, digits.size() - i));
  EXPECT_EQ(pieces, 0xCBF43926u);
}

// Large blocks take the folding path: every length and offset around its 16- and 64-byte
// steps, and any starting value, give the table code's answer (the one-byte steps).
TEST(CRC32, BlocksOfEveryShapeGiveTheTableValue) {
  const std::string bytes = RandomBytes(70000, 3);
  auto byTable = [&](uint32_t start, size_t offset, size_t length) {
    uint32_t reg = ~start;
    for (size_t i = 0; i < length; ++i) reg = UpdateCRC32(static_cast<uint8_t>(bytes[offset + i]), reg);
    return ~reg;
  };
  std::mt19937 rng(5);
  for (size_t length : {size_t{255}, size_t{256}, size_t{257}, size_t{319}, size_t{320}, size_t{1000},
                        size_t{4096}, size_t{65536 + 77}})
    for (size_t offset : {0, 1, 7, 15, 16, 63})
      for (uint32_t start : {0u, 0xFFFFFFFFu, static_cast<uint32_t>(rng())}) {
        SCOPED_TRACE(std::to_string(length) + " at " + std::to_string(offset));
        EXPECT_EQ(ContinueCRC32(start, bytes.data() + offset, length), byTable(start, offset, length));
      }
}

TEST(CRC32, FileChecksums) {
  TempDir dir;
  const std::string big = RandomBytes(3 * 1024 * 1024 + 17, 1);  // several reads and blocks
  WriteTextFile(dir / "digits", "123456789");
  WriteTextFile(dir / "empty", "");
  WriteTextFile(dir / "big", big);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);

  uint32_t bytewise = 0xFFFFFFFF;
  for (char c : big) bytewise = UpdateCRC32(static_cast<uint8_t>(c), bytewise);

  struct Case { std::string path; uint32_t expected; } cases[] = {
      {dir / "digits", 0xCBF43926u},
      {dir / "empty", 0},
      {dir / "big", ~bytewise},
      {dir / "missing", 0},
      {dir.Path(), 0},     // a folder
      {dir / "fifo", 0},   // never opened for reading, never blocks
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FileCRC32(c.path), c.expected) << c.path;
}

TEST(CRC32, ContinueCheckRunsPerBlockAndCancels) {
  TempDir dir;
  const std::string data = RandomBytes(5 * kCRC32CheckBlock + 1, 2);
  WriteTextFile(dir / "f", data);

  int calls = 0;
  EXPECT_EQ(FileCRC32(dir / "f", [&] { ++calls; return true; }),
            CRC32OfBuffer(data.data(), data.size()));
  EXPECT_EQ(calls, 1 + 6);  // once before the first byte, then after each block

  EXPECT_EQ(FileCRC32(dir / "f", [] { return false; }), 0u);

  calls = 0;
  const uint32_t partial = FileCRC32(dir / "f", [&] { return ++calls < 2; });
  EXPECT_EQ(partial, ~CRC32OfBuffer(data.data(), kCRC32CheckBlock));  // raw register
}

TEST(CRC32, FileShrinkingDuringChecksumDoesNotCrash) {
  TempDir dir;
  const std::string path = dir / "growing.log";
  WriteTextFile(path, RandomBytes(4 * 1024 * 1024, 3));
  bool truncated = false;
  FileCRC32(path, [&] {
    if (!truncated) truncated = truncate(path.c_str(), 10) == 0;
    return true;
  });
  EXPECT_TRUE(truncated);
}
