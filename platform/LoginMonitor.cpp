/*
 * Watches systemd-logind over the system D-Bus for shut-down and session signals and turns them
 * into TLoginEvent records. Open connects, takes a "delay" inhibitor whose descriptor is kept in
 * FInhibit, subscribes to three Manager signals and snapshots the session list. The caller then
 * waits on Fd() and calls Process, which dispatches queued bus messages into OnSignal through the
 * TLoginMonitorAccess trampoline. OnSignal appends only to the vector that Process lends through
 * FPending. FSessions maps session ids to user and seat, because a SessionRemoved signal is read
 * here only for its id.
 */
#include "platform/LoginMonitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

#include "platform/SystemError.h"

namespace platform {

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

}  // namespace

// A friend with a static function of the plain C signature sd-bus expects; the userdata pointer is
// the monitor registered in Open, which is how the private OnSignal is reached. Returning 0
// reports the signal as handled without error.
struct TLoginMonitorAccess {
  static int Signal(sd_bus_message* m, void* self, sd_bus_error*) {
    static_cast<TLoginMonitor*>(self)->OnSignal(m);
    return 0;
  }
};

// The inhibitor descriptor is closed first, so any shut-down still waiting on this monitor can
// proceed.
TLoginMonitor::~TLoginMonitor() {
  ReleaseShutdown();
  sd_bus_flush_close_unref(FBus);
}

int TLoginMonitor::Open(std::string* error) {
  // sd-bus reports failures as negative errno values; they are negated so callers get a positive
  // errno.
  int r = sd_bus_open_system(&FBus);
  if (r < 0) {
    if (error) *error = "no system bus (" + SystemErrorText(-r) + ")";
    FBus = nullptr;
    return -r;
  }
  // If the lock cannot be taken, the bus is dropped and FBus reset, so Fd() reports -1 and Process
  // does nothing.
  if (int e = TakeInhibitor(error); e != 0) {
    sd_bus_flush_close_unref(FBus);
    FBus = nullptr;
    return e;
  }
  for (const char* member : {"PrepareForShutdown", "SessionNew", "SessionRemoved"}) {
    // No sender in the match: messages carry the unique name of logind, not its well-known one.
    r = sd_bus_match_signal(FBus, nullptr, nullptr, kPath, kManager, member, &TLoginMonitorAccess::Signal, this);
    if (r < 0) {
      if (error) *error = std::string("cannot follow logind's ") + member + " (" + SystemErrorText(-r) + ")";
      return -r;
    }
  }
  // Sessions that existed before the subscription are recorded too, so their later removal can
  // still name the user.
  ReadSessions();
  return 0;
}

int TLoginMonitor::Fd() const { return FBus ? sd_bus_get_fd(FBus) : -1; }

int TLoginMonitor::TakeInhibitor(std::string* error) {
  sd_bus_error err = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // The four strings are what is inhibited, who holds the lock, why, and the mode. In "delay"
  // mode, logind holds a shut-down back only until the returned descriptor is closed.
  int r = sd_bus_call_method(FBus, kLogin, kPath, kManager, "Inhibit", &err, &reply, "ssss", "shutdown",
                             "Quillmere Schedule Service", "Runs the tasks set to run at shut-down", "delay");
  int fd = -1;
  if (r >= 0) r = sd_bus_message_read(reply, "h", &fd);
  if (r >= 0) {
    // The message owns the descriptor it carries: keep a copy of our own.
    FInhibit = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (FInhibit < 0) r = -errno;
  }
  // The error text from logind's reply is preferred; the local errno text is used when the call
  // failed before logind answered.
  if (r < 0 && error) *error = "logind refused a shut-down lock (" + std::string(err.message ? err.message : SystemErrorText(-r)) + ")";
  sd_bus_message_unref(reply);
  sd_bus_error_free(&err);
  return r < 0 ? -r : 0;
}

void TLoginMonitor::ReleaseShutdown() {
  if (FInhibit >= 0) close(FInhibit);
  FInhibit = -1;
}

void TLoginMonitor::ReadSessions() {
  sd_bus_error err = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // Each (id, uid, user, seat, path) record overwrites the entry under its id, so reading again
  // after SessionNew adds new sessions without duplicating old ones. If the call fails, the map is
  // left as it was.
  if (sd_bus_call_method(FBus, kLogin, kPath, kManager, "ListSessions", &err, &reply, "") >= 0 &&
      sd_bus_message_enter_container(reply, 'a', "(susso)") >= 0) {
    const char *id = nullptr, *user = nullptr, *seat = nullptr, *path = nullptr;
    uint32_t uid = 0;
    while (sd_bus_message_read(reply, "(susso)", &id, &uid, &user, &seat, &path) > 0)
      FSessions[id] = {user ? user : "", seat ? seat : ""};
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&err);
}

void TLoginMonitor::OnSignal(void* message) {
  auto* m = static_cast<sd_bus_message*>(message);
  TLoginMonitor* monitor = this;
  const char* member = sd_bus_message_get_member(m);
  // Signals that arrive while Process is not dispatching have nowhere to go and are ignored.
  if (!member || !monitor->FPending) return;
  if (std::strcmp(member, "PrepareForShutdown") == 0) {
    int start = 0;
    // The boolean is true when shut-down begins and false when a pending shut-down was cancelled.
    if (sd_bus_message_read(m, "b", &start) < 0) return;
    monitor->FPending->push_back({start ? TLoginEventKind::Shutdown : TLoginEventKind::ShutdownCancelled, {}});
  } else if (std::strcmp(member, "SessionNew") == 0) {
    monitor->ReadSessions();  // learn its user and seat while it exists
  } else if (std::strcmp(member, "SessionRemoved") == 0) {
    const char* id = nullptr;
    if (sd_bus_message_read(m, "s", &id) < 0 || !id) return;
    auto it = monitor->FSessions.find(id);
    if (it == monitor->FSessions.end()) return;
    // Only sessions with a seat produce a Logoff. A session with an empty seat, such as a remote
    // shell, is forgotten silently.
    if (!it->second.Seat.empty()) monitor->FPending->push_back({TLoginEventKind::Logoff, it->second.User});
    monitor->FSessions.erase(it);
  }
  return;
}

void TLoginMonitor::Process(std::vector<TLoginEvent>& events) {
  if (!FBus) return;
  FPending = &events;
  // sd_bus_process returns a positive value while it handled a message, so the loop drains
  // everything queued and stops at 0 or on an error.
  while (sd_bus_process(FBus, nullptr) > 0) {
  }
  FPending = nullptr;
  // After a cancellation, a lock released by ReleaseShutdown is taken again so the next shut-down
  // also waits. The loop scans the whole vector, including entries the caller put there earlier.
  for (const auto& e : events)
    if (e.Kind == TLoginEventKind::ShutdownCancelled && FInhibit < 0) TakeInhibitor(nullptr);
}

}  // namespace platform
