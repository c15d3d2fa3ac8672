/*
 * Wraps systemd's sd_notify for readiness, stopping and a status line.
 */
#include "platform/ServiceNotify.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

namespace platform {

bool ServiceManagerListens() { return std::getenv("NOTIFY_SOCKET") != nullptr; }

void NotifyServiceReady() { sd_notify(0, "READY=1"); }

void NotifyServiceStopping() { sd_notify(0, "STOPPING=1"); }

void NotifyServiceStatus(const std::string& text) {
  std::string line;
  // sd_notify separates assignments by newlines, so one would end STATUS early.
  for (char c : text) line += (c == '\n' ? ' ' : c);
  sd_notifyf(0, "STATUS=%s", line.c_str());
}

}  // namespace platform
