/*
 * Builds one PEM text from a folder's certificate files. Regular files whose names end in ".pem"
 * or ".crt" are read whole in name order and joined. An unreadable file is skipped, and a folder
 * that cannot be opened gives "".
 */
#include "libs/remote/RemoteFiles.h"

#include <algorithm>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/DirReader.h"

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
      // The name must be longer than the suffix, so a file named just ".pem" is not taken.
      return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".pem") || endsWith(".crt")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& n : names) {
    std::string text;
    if (platform::ReadWholeFile(folder + "/" + n, text) != platform::TReadFileResult::Ok) continue;
    // Each file ends with a newline, so the next file's BEGIN line starts on a line of its own.
    if (!text.empty() && text.back() != '\n') text += '\n';
    all += text;
  }
  return all;
}
