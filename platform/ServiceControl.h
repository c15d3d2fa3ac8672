// Installing, removing, starting and stopping a service, and asking about it: the
// operations the service manager program works through. Error codes are errno values
// (0 = success); ErrorText gives the system's message for the last failure.
//
// The implementation here speaks to systemd over D-Bus (sd-bus); tests of the manager
// window use their own implementation of this interface. One thread uses an object.
#pragma once

#include <memory>
#include <string>

namespace platform {

class TServiceControl {
 public:
  virtual ~TServiceControl() = default;

  virtual bool ServiceInstalled(const std::string& name) = 0;
  virtual bool ServiceRunning(const std::string& name) = 0;
  // Writes the unit of the schedule service for `programPath`, run as `account` (empty:
  // the manager's default account), makes the manager read it and enables it at boot.
  // `password` is not used: systemd starts a unit as any user without one.
  virtual int InstallService(const std::string& programPath, const std::string& account,
                             const std::string& password) = 0;
  virtual int UninstallService(const std::string& name) = 0;
  virtual int StartServiceNamed(const std::string& name) = 0;
  // Asks the service to stop and waits (up to 30 s) until it has.
  virtual int StopServiceNamed(const std::string& name) = 0;
  // The message for `code`: the manager's own text of the last failure when it belongs
  // to that code, else the system's text for the errno value.
  virtual std::string ErrorText(int code) const = 0;
};

// systemd's system manager (userManager false) or the calling user's manager.
std::unique_ptr<TServiceControl> NewSystemdServiceControl(bool userManager = false);

// True when a systemd manager answers on the bus (the system's, or the user's).
bool SystemdManagerAnswers(bool userManager = false, std::string* why = nullptr);

}  // namespace platform
