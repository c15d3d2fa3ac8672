/*
 * Implements the test clock as a straight-line map from steady-clock time: Now adds the real
 * milliseconds since construction, times the speed, to the start moment. RealMsUntil and After use
 * the same map in the other direction, so waits shrink by the speed factor. The default clock
 * skips all of this and returns the system's local time.
 */
#include "service/SchedulerClock.h"

#include <cmath>
#include <cstdlib>

TSchedulerClock::TSchedulerClock(TDateTime start, double speed)
    : FTest(true), FStart(start), FSpeed(speed > 0 ? speed : 1) {}

bool TSchedulerClock::ParseTestClock(const std::string& text, TDateTime& start, double& speed) {
  const size_t star = text.find('*');
  speed = 1;
  if (star != std::string::npos) {
    char* end = nullptr;
    const std::string s = text.substr(star + 1);
    speed = std::strtod(s.c_str(), &end);
    // Rejects a trailing '*' with nothing after it, trailing junk such as "*2x", zero, negatives
    // and NaN (which fails the `speed > 0` test), and any speed above 10000.
    if (s.empty() || *end != '\0' || !(speed > 0) || speed > 10000) return false;
  }
  // With no '*', substr(0, npos) passes the whole text as the date-time.
  return TryTextToDateTime(text.substr(0, star), start);
}

std::shared_ptr<TSchedulerClock> TSchedulerClock::FromEnvironment(std::string* error) {
  const char* text = std::getenv("QUILLMERE_TEST_CLOCK");
  if (!text || !*text) return std::make_shared<TSchedulerClock>();
  TDateTime start = 0;
  double speed = 1;
  if (!ParseTestClock(text, start, speed)) {
    if (error) *error = std::string("QUILLMERE_TEST_CLOCK \"") + text + "\" does not read as \"yyyy-mm-dd hh:nn:ss[*speed]\"; the system clock is used";
    return std::make_shared<TSchedulerClock>();
  }
  return std::make_shared<TSchedulerClock>(start, speed);
}

TDateTime TSchedulerClock::Now() const {
  if (!FTest) return ::Now();
  const double realMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - FRealStart).count();
  // FRealStart is set when the clock is built, so a new test clock shows FStart exactly.
  return FStart + realMs * FSpeed / MSecsPerDay;
}

int64_t TSchedulerClock::RealMsUntil(TDateTime moment) const {
  const double clockMs = (moment - Now()) * MSecsPerDay;
  if (clockMs <= 0) return 0;
  // At speed 60, a moment one clock minute ahead is 60000 clock ms, so the wait is 1000 real ms.
  // Rounding up means a wait never ends before the clock shows the moment.
  return static_cast<int64_t>(std::ceil(clockMs / FSpeed));
}

TDateTime TSchedulerClock::After(int64_t realMs) const {
  return Now() + static_cast<double>(realMs) * FSpeed / MSecsPerDay;
}
