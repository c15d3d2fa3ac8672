// Outgoing TCP connections for the remote folder clients.
#pragma once

#include <string>

namespace platform {

// Connects to host:port (names resolved, every address tried in turn) within
// `timeoutSec`. Returns the connected socket (blocking, close-on-exec, TCP_NODELAY) or -1
// with `error` set ("connection refused", "no such host", ...).
int ConnectTcp(const std::string& host, int port, int timeoutSec, std::string& error);
void CloseSocket(int fd);

}  // namespace platform
