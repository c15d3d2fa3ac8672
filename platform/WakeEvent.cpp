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
  // The counter is read back only by Clear, so it stays readable for every later wait.
  [[maybe_unused]] const ssize_t n = ::write(FFd, &one, sizeof one);
}

bool TWakeEvent::Signalled() const {
  if (FFd < 0) return false;
  pollfd p{FFd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool TWakeEvent::Clear() {
  if (FFd < 0) return false;
  uint64_t value = 0;
  return ::read(FFd, &value, sizeof value) == sizeof value && value > 0;
}

int WaitForAny(std::vector<TWaitItem>& items, int timeoutMs) {
  std::vector<pollfd> fds;
  fds.reserve(items.size());
  for (auto& item : items) {
    item.Ready = false;
    fds.push_back({item.Fd, static_cast<short>(item.Priority ? POLLPRI : POLLIN), 0});
  }
  const int n = ::poll(fds.data(), fds.size(), timeoutMs);
  if (n <= 0) return 0;
  int ready = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].Fd < 0) continue;
    // A priority wait (the mount table) is always readable: only POLLPRI means news.
    const short wanted = items[i].Priority ? POLLPRI : (POLLIN | POLLPRI | POLLERR | POLLHUP);
    if (fds[i].revents & wanted) {
      items[i].Ready = true;
      ++ready;
    }
  }
  return ready;
}

}  // namespace platform
