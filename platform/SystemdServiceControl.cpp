/*
 * Implements TServiceControl by talking to systemd's manager over D-Bus, on the user or the system
 * bus as chosen at construction. Each operation opens its own TBus, calls Manager methods such as
 * Reload, EnableUnitFiles, DisableUnitFiles, StartUnit, StopUnit or LoadUnit, and closes the
 * connection when the TBus leaves scope. Unit state is read in two steps: LoadUnit gives the
 * unit's object path, and a Unit property string is then read from that path. Install, uninstall,
 * start and stop return a positive errno-style code and record it with Remember, so ErrorText can
 * give the bus's own explanation for that code.
 */
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/ServiceControl.h"
#include "platform/ServiceUnit.h"
#include "platform/SystemError.h"

namespace platform {

namespace {

constexpr const char* kDest = "org.freedesktop.systemd1";
constexpr const char* kPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnit = "org.freedesktop.systemd1.Unit";

// One bus connection for one operation ("each operation opens and closes its own handles").
class TBus {
 public:
  // sd_bus_open_user and sd_bus_open_system return a negative errno on failure; the result is kept
  // so callers check Ok() before using Bus().
  explicit TBus(bool user) { FResult = user ? sd_bus_open_user(&FBus) : sd_bus_open_system(&FBus); }
  ~TBus() {
    sd_bus_error_free(&FError);
    sd_bus_flush_close_unref(FBus);
  }
  bool Ok() const { return FResult >= 0; }
  int Result() const { return FResult; }
  sd_bus* Bus() const { return FBus; }
  sd_bus_error* Error() { return &FError; }
  // Fills `message` with the bus's explanation of a failed call.
  int Fail(int r, std::string& message) {
    // sd-bus reports failures as negative errno values, so -r is the positive code; the bus
    // error's own message is preferred over the generic text for that code.
    message = FError.message ? FError.message : SystemErrorText(-r);
    return -r;
  }

 private:
  sd_bus* FBus = nullptr;
  sd_bus_error FError = SD_BUS_ERROR_NULL;
  int FResult = 0;
};

class TSystemdServiceControl : public TServiceControl {
 public:
  explicit TSystemdServiceControl(bool user) : FUser(user) {}

  bool ServiceInstalled(const std::string& name) override {
    std::string state;
    // Only "not-found" and "error" count as absent; any other load state that was read, such as
    // "loaded" or "masked", counts as installed.
    return UnitProperty(name, "LoadState", state) == 0 && state != "not-found" && state != "error";
  }

  bool ServiceRunning(const std::string& name) override {
    std::string state;
    // A unit that is reloading counts as running; activating, deactivating, inactive and failed
    // states do not.
    return UnitProperty(name, "ActiveState", state) == 0 && (state == "active" || state == "reloading");
  }

  int InstallService(const std::string& programPath, const std::string& account,
                     const std::string&) override {
    const std::string folder = ServiceUnitFolder(FUser);
    if (int e = WriteServiceUnit(folder, kScheduleServiceName, programPath, account, FUser); e != 0)
      return Remember(e, "cannot write " + folder + ServiceUnitName(kScheduleServiceName) + ": " +
                             SystemErrorText(e));
    TBus bus(FUser);
    if (!bus.Ok()) return Remember(-bus.Result(), "no systemd manager answers: " + SystemErrorText(-bus.Result()));
    // The manager must reload after the unit file is written, or EnableUnitFiles would not see the
    // new file.
    if (int r = sd_bus_call_method(bus.Bus(), kDest, kPath, kManager, "Reload", bus.Error(), nullptr, ""); r < 0)
      return Remember(bus.Fail(r, FLastMessage));
    const std::string unit = ServiceUnitName(kScheduleServiceName);
    sd_bus_message* reply = nullptr;
    // The "asbb" arguments are an array of 1 unit name, runtime false (links made permanently) and
    // force true (existing links replaced).
    const int r = sd_bus_call_method(bus.Bus(), kDest, kPath, kManager, "EnableUnitFiles", bus.Error(),
                                     &reply, "asbb", 1, unit.c_str(), 0, 1);
    // The reply only lists changed links and is not inspected; it is released before the check so
    // both paths free it.
    sd_bus_message_unref(reply);
    if (r < 0) return Remember(bus.Fail(r, FLastMessage));
    return 0;
  }

  // Reverses installing: the links are disabled while the unit file still exists, the file is
  // removed, then a reload makes the manager drop it. A unit file already gone (ENOENT) is not an
  // error.
  int UninstallService(const std::string& name) override {
    TBus bus(FUser);
    if (!bus.Ok()) return Remember(-bus.Result(), "no systemd manager answers: " + SystemErrorText(-bus.Result()));
    const std::string unit = ServiceUnitName(name);
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus.Bus(), kDest, kPath, kManager, "DisableUnitFiles", bus.Error(),
                               &reply, "asb", 1, unit.c_str(), 0);
    sd_bus_message_unref(reply);
    if (r < 0) return Remember(bus.Fail(r, FLastMessage));
    if (int e = RemoveServiceUnit(ServiceUnitFolder(FUser), name); e != 0 && e != ENOENT)
      return Remember(e, SystemErrorText(e));
    r = sd_bus_call_method(bus.Bus(), kDest, kPath, kManager, "Reload", bus.Error(), nullptr, "");
    if (r < 0) return Remember(bus.Fail(r, FLastMessage));
    return 0;
  }

  int StartServiceNamed(const std::string& name) override { return UnitJob("StartUnit", name); }

  // StopUnit only queues a job, so this polls ActiveState every 200 ms for up to 30 seconds until
  // the unit is inactive or failed, or its state can no longer be read. A unit still stopping when
  // the time runs out is reported as success too.
  int StopServiceNamed(const std::string& name) override {
    const int e = UnitJob("StopUnit", name);
    if (e != 0) return e;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string state;
    while (std::chrono::steady_clock::now() < end) {
      if (UnitProperty(name, "ActiveState", state) != 0 || state == "inactive" || state == "failed") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 0;
  }

  std::string ErrorText(int code) const override {
    // The stored message belongs only to the code it was recorded with; any other code gets the
    // generic system text.
    if (code == FLastCode && !FLastMessage.empty()) return FLastMessage;
    return SystemErrorText(code);
  }

 private:
  // An empty message keeps the previous one, because Fail has already written FLastMessage before
  // its code arrives here, as in Remember(bus.Fail(r, FLastMessage)).
  int Remember(int code, std::string message = {}) {
    FLastCode = code;
    if (!message.empty()) FLastMessage = std::move(message);
    return code;
  }

  // StartUnit and StopUnit take the same arguments (unit name, job mode); "replace" lets this job
  // replace a conflicting queued one.
  int UnitJob(const char* method, const std::string& name) {
    TBus bus(FUser);
    if (!bus.Ok()) return Remember(-bus.Result(), "no systemd manager answers: " + SystemErrorText(-bus.Result()));
    const std::string unit = ServiceUnitName(name);
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus.Bus(), kDest, kPath, kManager, method, bus.Error(), &reply,
                                     "ss", unit.c_str(), "replace");
    sd_bus_message_unref(reply);
    if (r < 0) return Remember(bus.Fail(r, FLastMessage));
    return 0;
  }

  // Returns 0 with `value` set, or a positive code without calling Remember, so a failed probe
  // from ServiceInstalled or ServiceRunning leaves the message of an earlier failed operation
  // intact.
  int UnitProperty(const std::string& name, const char* property, std::string& value) {
    TBus bus(FUser);
    if (!bus.Ok()) return -bus.Result();
    const std::string unit = ServiceUnitName(name);
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus.Bus(), kDest, kPath, kManager, "LoadUnit", bus.Error(), &reply, "s",
                               unit.c_str());
    if (r < 0) return -r;
    const char* path = nullptr;
    r = sd_bus_message_read(reply, "o", &path);
    // The path points into the reply's memory, so it is copied before the reply is released.
    std::string objectPath = r >= 0 && path ? path : "";
    sd_bus_message_unref(reply);
    // A reply without a readable object path is reported as EIO.
    if (objectPath.empty()) return EIO;
    char* text = nullptr;
    r = sd_bus_get_property_string(bus.Bus(), kDest, objectPath.c_str(), kUnit, property, bus.Error(), &text);
    if (r < 0) return -r;
    value = text ? text : "";
    // The property string is allocated by sd-bus and belongs to the caller, hence free.
    free(text);
    return 0;
  }

  bool FUser;
  int FLastCode = 0;
  std::string FLastMessage;
};

}  // namespace

std::unique_ptr<TServiceControl> NewSystemdServiceControl(bool userManager) {
  return std::make_unique<TSystemdServiceControl>(userManager);
}

// Checks both that the bus opens and that a systemd manager answers on it, by reading its Version
// property; the version itself is discarded. `why` may be null.
bool SystemdManagerAnswers(bool userManager, std::string* why) {
  TBus bus(userManager);
  if (!bus.Ok()) {
    if (why) *why = "no D-Bus " + std::string(userManager ? "session" : "system") + " bus: " + SystemErrorText(-bus.Result());
    return false;
  }
  char* version = nullptr;
  const int r = sd_bus_get_property_string(bus.Bus(), kDest, kPath, kManager, "Version", bus.Error(), &version);
  free(version);
  if (r < 0) {
    if (why) *why = std::string("no systemd manager on the bus: ") + (bus.Error()->message ? bus.Error()->message : SystemErrorText(-r));
    return false;
  }
  return true;
}

}  // namespace platform
