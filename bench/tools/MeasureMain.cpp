// qm_measure: runs one command and prints what it cost, on one line:
//   wall=SECONDS cpu=SECONDS rss_kib=KIB exit=CODE signal=N timeout=0|1
//   qm_measure [--timeout SECONDS] [--log FILE] -- COMMAND [ARGS...]
// Exit 0 when the command ran (whatever its own exit code), 2 when it could not start.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/kit/ProcessMeter.h"

using namespace benchkit;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  double timeout = 0;
  std::string log;
  size_t i = 0;
  for (; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == "--timeout" && i + 1 < args.size()) timeout = std::stod(args[++i]);
    else if (args[i] == "--log" && i + 1 < args.size()) log = args[++i];
    else break;
  }
  if (i >= args.size() || args[i] != "--" || i + 1 >= args.size()) {
    std::fprintf(stderr, "usage: qm_measure [--timeout SECONDS] [--log FILE] -- COMMAND [ARGS...]\n");
    return 2;
  }
  const std::vector<std::string> command(args.begin() + static_cast<long>(i) + 1, args.end());
  const TMeasurement m = RunMeasured(command, timeout, log);
  if (!m.Error.empty()) {
    std::fprintf(stderr, "qm_measure: %s\n", m.Error.c_str());
    return 2;
  }
  std::printf("wall=%.4f cpu=%.3f rss_kib=%llu exit=%d signal=%d timeout=%d\n", m.WallSeconds,
              m.CpuSeconds, static_cast<unsigned long long>(m.PeakRssKiB), m.ExitCode, m.Signal,
              m.TimedOut ? 1 : 0);
  return 0;
}
