#include "libs/remote/RemoteFiles.h"

#include <algorithm>
#include <vector>

#include "platform/DirReader.h"
#include "platform/FileHandle.h"

bool ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  platform::TFileHandle fd = platform::kInvalidFileHandle;
  if (platform::OpenFileForRead(path, fd) != 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    size_t got = 0;
    if (platform::ReadFileHandle(fd, buf, sizeof buf, got) != 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    content.append(buf, got);
  }
  platform::CloseFileHandle(fd);
  return ok;
}

std::string ReadCertificateFolder(const std::string& folder) {
  platform::TDirReader reader;
  if (reader.Open(folder) != 0) return "";
  std::vector<std::string> names;
  platform::TDirEntry e;
  while (reader.Next(e)) {
    if (e.Kind != platform::TDirEntryKind::File) continue;
    const std::string name(e.Name);
    auto endsWith = [&](const char* s) {
      const std::string suffix(s);
      return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".pem") || endsWith(".crt")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& n : names) {
    std::string text;
    if (!ReadWholeFile(folder + "/" + n, text)) continue;
    if (!text.empty() && text.back() != '\n') text += '\n';
    all += text;
  }
  return all;
}
