// Telling the service manager (systemd) how the service is doing. Without a manager
// (NOTIFY_SOCKET unset: started by hand or by a test) every call does nothing. Any thread.
#pragma once

#include <string>

namespace platform {

// True when a service manager waits for our notifications.
bool ServiceManagerListens();
void NotifyServiceReady();
void NotifyServiceStopping();
// One line that `systemctl status` shows.
void NotifyServiceStatus(const std::string& text);

}  // namespace platform
