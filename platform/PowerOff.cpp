/*
 * Asks logind over the system D-Bus to power off, with false as its interactive argument. sd-bus
 * returns negative errno values, and these are made positive for the caller.
 */
#include "platform/PowerOff.h"

#include <systemd/sd-bus.h>

#include "platform/SystemError.h"

namespace platform {

int RequestPowerOff(std::string* error) {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) {
    if (error) *error = "no system bus: " + SystemErrorText(-r);
    return -r;
  }
  sd_bus_error err = SD_BUS_ERROR_NULL;
  r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                         "org.freedesktop.login1.Manager", "PowerOff", &err, nullptr, "b", 0);
  if (r < 0 && error) *error = err.message ? err.message : SystemErrorText(-r);
  sd_bus_error_free(&err);
  sd_bus_flush_close_unref(bus);
  return r < 0 ? -r : 0;
}

}  // namespace platform
