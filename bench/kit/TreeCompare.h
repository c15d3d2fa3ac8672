// Decides whether a sync left the target equal to the source: the same entries, kinds
// and file sizes, modification times within a tolerance, and byte-equal file contents.
// This is what turns "the tool ran" into "the tool synchronised". Folder times and
// permissions are not compared (tools differ on them by design). Starts and joins its
// own workers; failures to read count as differences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace benchkit {

struct TCompareOptions {
  unsigned Threads = 1;
  int64_t TimeToleranceNs = 1'000'000'000;  // < 0: times are not compared
  bool Contents = true;
  size_t MaxExamples = 10;
};

struct TCompareResult {
  std::string Error;  // a tree could not be listed at all
  uint64_t Entries = 0;  // entries of the source
  uint64_t Missing = 0, Extra = 0, KindDiffers = 0, SizeDiffers = 0, TimeDiffers = 0,
           ContentDiffers = 0;
  std::vector<std::string> Examples;  // "missing: a/b.txt", ...

  uint64_t Differences() const {
    return Missing + Extra + KindDiffers + SizeDiffers + TimeDiffers + ContentDiffers;
  }
  bool Equal() const { return Error.empty() && Differences() == 0; }
};

TCompareResult CompareTrees(const std::string& source, const std::string& target,
                            const TCompareOptions& options);

}  // namespace benchkit
