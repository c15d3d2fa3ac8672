/*
 * Supplies the padded version string, the host name, a random version-4 GUID in braces, and a
 * detached xdg-open launch for a path; the functions share no state.
 */
#include "libs/utils/AppUtils.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "libs/base/StrUtils.h"
#include "platform/Spawn.h"
#include "platform/SystemInfo.h"

#ifndef QM_VERSION
#define QM_VERSION "0.0.0"
#endif

std::string GetAppVersion() {
  std::vector<std::string> parts = SplitString(QM_VERSION, ".");
  while (parts.size() < 4) parts.push_back("0");
  parts.resize(4);
  return JoinStrings(parts, ".");
}

std::string GetComputerNameStr() { return platform::HostName(); }

std::string NewGUIDString() {
  uint8_t b[16] = {};
  if (!platform::RandomBytes(b, sizeof b)) return {};
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // The braced form needs 38 characters (2 braces, 32 hex digits, 4 dashes) plus the terminator,
  // so 40 fits.
  char text[40];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

bool OpenInExplorer(const std::string& path) {
  // A name starting with "-" must not be taken for an option of xdg-open.
  const std::string target = (!path.empty() && path[0] == '-') ? "./" + path : path;
  platform::SpawnDetached({"xdg-open", target});
  return true;
}
