#include "libs/utils/MemoryFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/TempDir.h"

TEST(MemoryFile, ReadWholeFileAndViews) {
  TempDir dir;
  TMemoryFile probe(dir / "x");
  const int64_t view = probe.DefaultViewSize();
  EXPECT_EQ(view, 160 * sysconf(_SC_PAGESIZE));

  std::string content(static_cast<size_t>(2 * view + 5), '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteTextFile(dir / "f", content);

  TMemoryFile f(dir / "f");
  ASSERT_EQ(f.OpenForRead(true), 0);
  ASSERT_NE(f.ViewPointer(), nullptr);
  EXPECT_EQ(f.ViewSize(), f.Size());
  EXPECT_EQ(std::memcmp(f.ViewPointer(), content.data(), content.size()), 0);
  EXPECT_EQ(f.ViewCount(), 3);

  ASSERT_EQ(f.OpenForRead(false), 0);
  EXPECT_EQ(f.ViewPointer(), nullptr);
  std::string joined;
  while (void* p = f.NextView()) joined.append(static_cast<const char*>(p), f.ViewSize());
  EXPECT_EQ(joined, content);
  f.Close();
  EXPECT_EQ(f.Size(), -1);
  EXPECT_EQ(f.ViewCount(), 0);
}

TEST(MemoryFile, SizesAndFailures) {
  TempDir dir;
  TMemoryFile probe(dir / "x");
  const int64_t view = probe.DefaultViewSize();
  struct Case { int64_t size; int64_t views; } cases[] = {{0, 0}, {1, 1}, {view, 1}, {view + 1, 2}};
  for (const Case& c : cases) {
    WriteTextFile(dir / "f", std::string(static_cast<size_t>(c.size), 'a'));
    TMemoryFile f(dir / "f");
    EXPECT_EQ(f.OpenForRead(true), 0) << c.size;
    EXPECT_EQ(f.ViewCount(), c.views) << c.size;
    EXPECT_EQ(f.ViewPointer() == nullptr, c.size == 0) << c.size;
  }
  TMemoryFile missing(dir / "missing");
  EXPECT_EQ(missing.OpenForRead(true), ENOENT);
  TMemoryFile folder(dir.Path());
  EXPECT_EQ(folder.OpenForRead(true), EISDIR);
  TMemoryFile noFolder(dir / "no/such/file");
  EXPECT_EQ(noFolder.OpenForWrite(10, true), ENOENT);
}

TEST(MemoryFile, WriteViewByViewAndDeleteOnRelease) {
  TempDir dir;
  const std::string path = dir / "out";
  {
    TMemoryFile f(path);
    const int64_t size = f.DefaultViewSize() + 3;
    ASSERT_EQ(f.OpenForWrite(size, false), 0);
    int64_t written = 0;
    for (void* p = f.ViewPointer(); p; p = f.NextView()) {
      std::memset(p, written == 0 ? 'A' : 'B', static_cast<size_t>(f.ViewSize()));
      written += f.ViewSize();
    }
    EXPECT_EQ(written, size);
  }
  const std::string back = ReadTextFile(path);
  ASSERT_EQ(back.size(), 160u * sysconf(_SC_PAGESIZE) + 3);
  EXPECT_EQ(back.front(), 'A');
  EXPECT_EQ(back.substr(back.size() - 3), "BBB");
  {
    TMemoryFile f(path);
    f.SetDeleteOnRelease(true);
    ASSERT_EQ(f.OpenForWrite(4, true), 0);
  }
  EXPECT_FALSE(PathExists(path));
}
