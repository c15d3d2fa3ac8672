/*
 * Terminal queries, and TStopSignals, which blocks the stop signals on the creating thread's mask
 * and reads them from a non-blocking signalfd.
 */
#include "platform/Terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int TerminalColumns(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

namespace {
sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}
}  // namespace

TStopSignals::TStopSignals() {
  const sigset_t set = StopSet();
  // If blocking fails, FFd stays -1 and Take always returns 0.
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0)
    FFd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

TStopSignals::~TStopSignals() {
  if (FFd >= 0) ::close(FFd);
  const sigset_t set = StopSet();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int TStopSignals::Take() {
  if (FFd < 0) return 0;
  signalfd_siginfo info{};
  // A short or failed read, including EAGAIN when nothing waits, counts as no signal.
  return ::read(FFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

}  // namespace platform
