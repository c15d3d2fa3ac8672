// Asking the system to power off, through systemd's login manager (logind), as a
// desktop's "shut down" does: logind applies its policy and inhibitor locks. Any thread.
#pragma once

#include <string>

namespace platform {

// 0 when the request was accepted, else errno with `error` describing the refusal.
int RequestPowerOff(std::string* error = nullptr);

}  // namespace platform
