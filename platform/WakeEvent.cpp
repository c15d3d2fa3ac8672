#include "platform/WakeEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

TWakeEvent::TWakeEvent() : FFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TWakeEvent::~TWakeEvent() {
  if (FFd >= 0) ::close(FFd);
}

void TWakeEvent::Signal() {
  if (FFd < 0) return;
  const uint64_t one = 1;
  // The counter is never read back, so it stays readable for every later wait.
  [[maybe_unused]] const ssize_t n = ::write(FFd, &one, sizeof one);
}

bool TWakeEvent::Signalled() const {
  if (FFd < 0) return false;
  pollfd p{FFd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

}  // namespace platform
