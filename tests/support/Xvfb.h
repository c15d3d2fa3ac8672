// A real X server for a test: Xvfb on a display number it picks itself, listening only on
// an abstract local socket and writing no lock file, so nothing appears outside the test's
// own folders. Stopped (SIGTERM, then reaped) with the object.
#pragma once

#include <sys/types.h>

#include <string>

class TXvfb {
 public:
  TXvfb();
  ~TXvfb();
  TXvfb(const TXvfb&) = delete;
  TXvfb& operator=(const TXvfb&) = delete;

  // ":N", or "" when the server did not start (the reason is in Error()).
  const std::string& Display() const { return FDisplay; }
  const std::string& Error() const { return FError; }

 private:
  pid_t FPid = -1;
  std::string FDisplay, FError;
};
