// TMemoryFile: a file reached through memory mappings, either as one view of the
// whole file (MapAll) or view by view (NextView) with views of DefaultViewSize bytes
// (160 pages: 640 KiB with 4 KiB pages), so every view offset is page-aligned and
// the address space in use stays small.
//
// One instance belongs to one thread at a time. Integer results are errno values,
// 0 for success. Pointers are null when there is no view. The object owns its
// descriptor and views; Close (or destruction) releases them.
//
// A mapping of a file that someone else shrinks raises SIGBUS: map files this
// process controls (its own copies), not files other programs may be writing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileHandle.h"

class TMemoryFile {
 public:
  explicit TMemoryFile(std::string AFilePath);
  // Close, then delete the file when DeleteOnRelease is set.
  ~TMemoryFile();
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;

  // Opens an existing file read-only. An empty file returns 0 with no view. With
  // AMapAll the whole file is mapped at once; -1 when that mapping fails.
  int OpenForRead(bool AMapAll);
  // Creates or truncates the file, sets its size and maps the first view (the
  // whole file with AMapAll, else min(DefaultViewSize, size) bytes).
  int OpenForWrite(int64_t size, bool AMapAll);
  // Replaces the current view by one view of the whole file.
  void* MapAll();
  // Replaces the current view by the next DefaultViewSize bytes (fewer at the end);
  // null once the whole file has been visited.
  void* NextView();
  void CloseView();
  // Unmaps, closes and returns to the initial state (size -1, position 0, read-only).
  void Close();

  int64_t Size() const { return FSize; }
  const std::string& FilePath() const { return FFilePath; }
  // Number of default-size views covering the file; 0 while closed.
  int64_t ViewCount() const;
  int64_t ViewSize() const { return FViewSize; }
  int64_t DefaultViewSize() const { return FDefaultViewSize; }
  void* ViewPointer() const { return FViewPointer; }
  bool DeleteOnRelease() const { return FDeleteOnRelease; }
  void SetDeleteOnRelease(bool value) { FDeleteOnRelease = value; }
  platform::TFileHandle Handle() const { return FHandle; }

 private:
  void* MapView(int64_t offset, int64_t length);

  int64_t FSize = -1;
  std::string FFilePath;
  platform::TFileHandle FHandle = platform::kInvalidFileHandle;
  void* FViewPointer = nullptr;
  int64_t FCurrentPos = 0;
  int64_t FDefaultViewSize;
  int64_t FViewSize = 0;
  bool FReadOnly = true;
  bool FDeleteOnRelease = false;
};
