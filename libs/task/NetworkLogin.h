// TNetworkLoginInfo: one stored credential for a network share. The password is
// kept as the controlling program wrote it (the task-file format is shared) and
// must never be written to a log, trace or error text.
#pragma once

#include <string>

struct TNetworkLoginInfo {
  std::string UserName;
  std::string Password;
  // The network root the login applies to (//server/share).
  std::string Netfolder;
};
