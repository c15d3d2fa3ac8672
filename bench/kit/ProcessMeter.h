// Runs one command and measures it: wall time, peak resident memory of the whole process
// tree, CPU time. Peak memory is the higher of (a) the largest sum of resident memory over
// the command and its descendants, sampled every 10 ms, and (b) the largest single-process
// peak the kernel recorded; (a) matters for tools that fork helpers (rsync runs three
// processes), (b) catches peaks shorter than a sample. The command runs in its own process
// group, which is killed when the time limit passes. Any thread; one command per call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace benchkit {

struct TMeasurement {
  double WallSeconds = 0;
  double CpuSeconds = 0;   // user + system of the command and its waited-for descendants
  uint64_t PeakRssKiB = 0;
  int ExitCode = -1;       // -1 when killed by a signal
  int Signal = 0;
  bool TimedOut = false;
  std::string Error;       // the command could not be started
};

// `logPath`: file receiving the command's stdout and stderr ("" = /dev/null).
// `timeoutSeconds` <= 0: no limit.
TMeasurement RunMeasured(const std::vector<std::string>& argv, double timeoutSeconds,
                         const std::string& logPath);

}  // namespace benchkit
