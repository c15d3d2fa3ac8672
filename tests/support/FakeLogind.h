// A private system bus (dbus-daemon) with a stand-in for systemd-logind on it
// (tests/servers/fake_logind.py under Debian's python), for tests of the schedule
// service's log-off, shut-down and power-off handling: no logind runs on a test machine.
// Processes started with SystemBusEnv() in their environment use this bus as the system's.
// Construction throws std::runtime_error when the bus or the stand-in does not come up;
// both end with the object.
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/TempDir.h"

class TFakeLogind {
 public:
  TFakeLogind();
  ~TFakeLogind();
  TFakeLogind(const TFakeLogind&) = delete;
  TFakeLogind& operator=(const TFakeLogind&) = delete;

  // "DBUS_SYSTEM_BUS_ADDRESS=unix:path=...".
  std::string SystemBusEnv() const { return "DBUS_SYSTEM_BUS_ADDRESS=" + FAddress; }
  // "shutdown", "cancel" or "logoff <session>" (sessions: c1 of ann at seat0, c2 of root
  // without a seat).
  void Send(const std::string& command);
  // What the stand-in saw, one line each ("inhibit shutdown delay", "released", "poweroff").
  std::string Lines() const;
  int Count(const std::string& line) const;
  bool WaitFor(const std::string& line, int count, int timeoutMs) const;

 private:
  TempDir FDir;
  std::string FAddress;
  pid_t FBus = -1, FLogind = -1;
  int FCommands = -1;
};
