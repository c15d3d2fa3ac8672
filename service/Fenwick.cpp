/*
 * Holds one process-wide scheduler, built from environment settings on the first
 * StartSchedulerService call and torn down by StopSchedulerService. A start while one is held, or
 * a stop with none held, returns at once.
 */
#include "service/Fenwick.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "service/Journal.h"
#include "service/Scheduler.h"

namespace {

std::unique_ptr<TScheduler>& Instance() {
  static std::unique_ptr<TScheduler> scheduler;
  return scheduler;
}

// Settings a deployment or a test can give through the environment.
long EnvNumber(const char* name, long def) {
  const char* v = std::getenv(name);
  if (!v || !*v) return def;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  // Text with anything after the digits falls back to the default: "4x" gives `def`, not 4.
  return *end == '\0' ? n : def;
}

}  // namespace

void StartSchedulerService() {
  if (Instance()) return;
  TSchedulerOptions options;
  options.MaxParallelRuns = static_cast<int>(EnvNumber("QUILLMERE_MAX_PARALLEL_RUNS", 4));
  options.MaxWatches = EnvNumber("QUILLMERE_MAX_WATCHES", -1);
  options.FallbackPeriodSeconds = static_cast<int>(EnvNumber("QUILLMERE_REALTIME_FALLBACK_SECONDS", 300));
  // Tests (and a cautious administrator) see the decision without the machine going down.
  if (const char* dry = std::getenv("QUILLMERE_POWEROFF_DRY_RUN"); dry && std::string(dry) == "1")
    options.PowerOff = [](std::string* error) {
      JournalLine(kJournalNotice, "power-off skipped: QUILLMERE_POWEROFF_DRY_RUN=1");
      (void)error;
      return 0;
    };
  // The scheduler is kept even when its Start fails below, so a later StartSchedulerService
  // returns early and only StopSchedulerService clears it.
  Instance() = std::make_unique<TScheduler>(std::move(options));
  std::string error;
  if (!Instance()->Start(&error)) JournalLine(kJournalError, "scheduler not started: " + error);
}

void StopSchedulerService() {
  if (!Instance()) return;
  Instance()->Stop();
  Instance().reset();
}
