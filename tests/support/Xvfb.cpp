/*
 * Starts Xvfb in a forked child with -displayfd pointing at a pipe, then reads the display number
 * the server writes there, one byte at a time up to a newline, within 20 seconds. On failure
 * Display stays empty and Error holds the reason. The destructor sends SIGTERM and reaps the
 * child.
 */
#include "tests/support/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

TXvfb::TXvfb() {
  int fds[2];
  if (pipe(fds) != 0) {
    FError = "pipe failed";
    return;
  }
  FPid = fork();
  if (FPid == 0) {
    // The server writes its display number to the pipe once it accepts clients.
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    close(fds[0]);
    // The pipe is not close-on-exec, so this descriptor number stays valid inside Xvfb.
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolock", "-nolisten", "tcp", "-nolisten", "unix",
           "-screen", "0", "1280x800x24", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the write end closed here, read returns end of file if Xvfb exits without writing.
  close(fds[1]);
  if (FPid < 0) {
    close(fds[0]);
    FError = "fork failed";
    return;
  }
  std::string number;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    const ssize_t n = read(fds[0], &c, 1);
    if (n <= 0) break;
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    FError = "Xvfb did not start (is the xvfb package installed?)";
    return;
  }
  FDisplay = ":" + number;
}

TXvfb::~TXvfb() {
  // Skipped when pipe or fork failed and no child exists.
  if (FPid <= 0) return;
  kill(FPid, SIGTERM);
  int status = 0;
  waitpid(FPid, &status, 0);
}
