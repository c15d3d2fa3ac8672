// Log-off and shut-down as the login manager (systemd-logind) announces them to a
// system service. A shut-down is announced by PrepareForShutdown while this monitor holds
// a "delay" inhibitor lock: the system waits (up to logind's InhibitDelayMaxSec) until the
// lock is released, so tasks meant to run at shut-down can run first. A log-off is the end
// of a user's session at a seat (a desktop or console log-in, not a remote shell).
//
// Without a system bus or logind, Open fails and nothing is announced. One thread uses a
// monitor: it waits on Fd() (readable) and calls Process.
#pragma once

#include <map>
#include <string>
#include <vector>

struct sd_bus;

namespace platform {

enum class TLoginEventKind { Shutdown, ShutdownCancelled, Logoff };

struct TLoginEvent {
  TLoginEventKind Kind = TLoginEventKind::Shutdown;
  std::string User;  // for a log-off: who logged off
};

class TLoginMonitor {
 public:
  TLoginMonitor() = default;
  ~TLoginMonitor();
  TLoginMonitor(const TLoginMonitor&) = delete;
  TLoginMonitor& operator=(const TLoginMonitor&) = delete;

  // Connects to the system bus, takes the shut-down delay lock and subscribes. 0, or errno
  // with `error` saying what is missing.
  int Open(std::string* error = nullptr);
  int Fd() const;
  // Handles what arrived and appends the announcements.
  void Process(std::vector<TLoginEvent>& events);
  // Lets a shut-down that waits for us go on; the lock is taken again if it is cancelled.
  void ReleaseShutdown();
  bool HoldsShutdown() const { return FInhibit >= 0; }

 private:
  friend struct TLoginMonitorAccess;
  void OnSignal(void* message);  // an sd_bus_message of one of the followed signals
  int TakeInhibitor(std::string* error);
  void ReadSessions();

  sd_bus* FBus = nullptr;
  int FInhibit = -1;
  struct TSession {
    std::string User, Seat;
  };
  std::map<std::string, TSession> FSessions;
  std::vector<TLoginEvent>* FPending = nullptr;
};

}  // namespace platform
