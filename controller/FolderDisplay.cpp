#include "controller/FolderDisplay.h"

std::string DisplayFolder(const std::string& folder) {
  const size_t scheme = folder.find("://");
  if (scheme == std::string::npos) return folder;
  const size_t authority = scheme + 3;
  size_t end = folder.find('/', authority);
  if (end == std::string::npos) end = folder.size();
  const size_t at = folder.rfind('@', end);
  if (at == std::string::npos || at < authority) return folder;
  const size_t colon = folder.find(':', authority);
  if (colon == std::string::npos || colon > at) return folder;
  return folder.substr(0, colon) + folder.substr(at);
}
