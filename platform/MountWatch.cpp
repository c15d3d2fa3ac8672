#include "platform/MountWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int TMountWatch::Open() {
  Close();
  FFd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (FFd < 0) return errno;
  // Consume any change already noted for this descriptor, so only later ones wake the caller.
  pollfd p{FFd, POLLPRI, 0};
  (void)poll(&p, 1, 0);
  return 0;
}

void TMountWatch::Close() {
  if (FFd >= 0) close(FFd);
  FFd = -1;
}

}  // namespace platform
