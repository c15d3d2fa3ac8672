// The scheduler's clock: local wall-clock time as TDateTime, and how long to wait for a
// moment of it. A test clock (QUILLMERE_TEST_CLOCK="yyyy-mm-dd hh:nn:ss[*speed]") starts
// at the given time and runs `speed` times faster than real time, so schedules of whole
// minutes fall due within seconds; without it the clock is the system's. Thread-safe
// (immutable after construction).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "libs/base/DateTime.h"

class TSchedulerClock {
 public:
  // The system's clock.
  TSchedulerClock() = default;
  // A clock that shows `start` now and runs `speed` times faster than real time.
  TSchedulerClock(TDateTime start, double speed);

  // From QUILLMERE_TEST_CLOCK, else the system's. A text that does not parse gives the
  // system's clock and a non-empty `error`.
  static std::shared_ptr<TSchedulerClock> FromEnvironment(std::string* error = nullptr);
  // Parses "yyyy-mm-dd hh:nn:ss[*speed]"; false when it does not.
  static bool ParseTestClock(const std::string& text, TDateTime& start, double& speed);

  TDateTime Now() const;
  // Real milliseconds until the clock shows `moment` (0 when it already does).
  int64_t RealMsUntil(TDateTime moment) const;
  // The clock's time `realMs` real milliseconds from now.
  TDateTime After(int64_t realMs) const;
  bool IsTestClock() const { return FTest; }

 private:
  bool FTest = false;
  TDateTime FStart = 0;
  double FSpeed = 1;
  std::chrono::steady_clock::time_point FRealStart = std::chrono::steady_clock::now();
};
