#include "libs/utils/MemoryFile.h"

#include <algorithm>
#include <utility>

#include "platform/FileMapping.h"

TMemoryFile::TMemoryFile(std::string AFilePath)
    : FFilePath(std::move(AFilePath)), FDefaultViewSize(160 * platform::MappingGranularity()) {}

TMemoryFile::~TMemoryFile() {
  Close();
  if (FDeleteOnRelease) platform::DeleteFilePath(FFilePath);
}

int TMemoryFile::OpenForRead(bool AMapAll) {
  Close();
  if (int rc = platform::OpenFileForRead(FFilePath, FHandle)) return rc;
  int64_t size = 0;
  if (int rc = platform::GetHandleSize(FHandle, size)) {
    Close();
    return rc;
  }
  FSize = size;
  FReadOnly = true;
  if (FSize == 0) return 0;
  if (AMapAll && !MapAll()) return -1;
  return 0;
}

int TMemoryFile::OpenForWrite(int64_t size, bool AMapAll) {
  Close();
  if (size < 0) return EINVAL;
  if (int rc = platform::CreateFileForReadWrite(FFilePath, FHandle)) return rc;
  if (int rc = platform::SetHandleSize(FHandle, size)) {
    Close();
    return rc;
  }
  FSize = size;
  FReadOnly = false;
  if (FSize == 0) return 0;
  const int64_t first = AMapAll ? FSize : std::min(FDefaultViewSize, FSize);
  void* view = nullptr;
  if (int rc = platform::MapFileView(FHandle, 0, first, true, false, view)) {
    Close();
    return rc;
  }
  FViewPointer = view;
  FViewSize = first;
  // The first view is already handed out; NextView continues after it.
  FCurrentPos = first;
  return 0;
}

void* TMemoryFile::MapView(int64_t offset, int64_t length) {
  CloseView();
  void* view = nullptr;
  if (platform::MapFileView(FHandle, offset, length, !FReadOnly, FReadOnly, view) != 0)
    return nullptr;
  FViewPointer = view;
  FViewSize = length;
  return view;
}

void* TMemoryFile::MapAll() {
  if (FHandle == platform::kInvalidFileHandle || FSize <= 0) return nullptr;
  return MapView(0, FSize);
}

void* TMemoryFile::NextView() {
  CloseView();
  if (FHandle == platform::kInvalidFileHandle || FCurrentPos >= FSize) return nullptr;
  const int64_t length = std::min(FDefaultViewSize, FSize - FCurrentPos);
  void* view = MapView(FCurrentPos, length);
  if (view) FCurrentPos += length;
  return view;
}

void TMemoryFile::CloseView() {
  platform::UnmapFileView(FViewPointer, FViewSize);
  FViewPointer = nullptr;
  FViewSize = 0;
}

void TMemoryFile::Close() {
  CloseView();
  platform::CloseFileHandle(FHandle);
  FHandle = platform::kInvalidFileHandle;
  FSize = -1;
  FCurrentPos = 0;
  FReadOnly = true;
}

int64_t TMemoryFile::ViewCount() const {
  if (FSize <= 0) return 0;
  return FSize / FDefaultViewSize + (FSize % FDefaultViewSize ? 1 : 0);
}
