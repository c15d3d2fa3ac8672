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
