/*
 * Turns a run's live counters in TTaskInfo and its start time into the figures a progress display
 * shows: a percentage, an extrapolated time left, a readable time left or taken, and a speed. Each
 * function reads the counters once and derives its value on its own. The time-left text takes the
 * milliseconds that ProgressMilliSecondLeft returns.
 */
#include "libs/run/ProgressMetrics.h"

#include <cstdio>

#include "libs/compare/TaskInfo.h"
#include "libs/res/Res.h"
#include "libs/res/ResFormat.h"

namespace {

// Both the time-left estimate and the speed return their empty value up to and including this many
// milliseconds.
constexpr int64_t kSettleMs = 3000;  // figures from the first seconds swing too much to show

int64_t ElapsedMs(TDateTime startTime, TDateTime now) { return MilliSecondsBetween(startTime, now); }

}  // namespace

// Whole seconds split into clock parts: 3725 gives 1 hour, 2 minutes and 5 seconds.
void SplitSeconds(int32_t seconds, int32_t& hours, int32_t& minutes, int32_t& secs) {
  hours = seconds / 3600;
  minutes = (seconds % 3600) / 60;
  secs = seconds % 60;
}

int32_t ProgressPercent(const TTaskInfo& info) {
  const int64_t toCopy = info.BytesToCopy.load(std::memory_order_relaxed);
  // Bytes drive the figure whenever any are to be copied: 50 of 200 bytes gives 25.
  if (toCopy != 0) return int32_t(info.BytesCopied.load(std::memory_order_relaxed) * 100 / toCopy);
  const int64_t total = info.FilesNeedToBeSynced.load(std::memory_order_relaxed) +
                        info.FoldersNeedToBeSynced.load(std::memory_order_relaxed);
  if (total == 0) return 0;
  return int32_t(info.Succeed.load(std::memory_order_relaxed) * 100 / total);
}

int64_t ProgressMilliSecondLeft(const TTaskInfo& info, TDateTime startTime, TDateTime now) {
  const int64_t elapsed = ElapsedMs(startTime, now);
  const int64_t copied = info.BytesCopied.load(std::memory_order_relaxed);
  if (copied == 0 || elapsed <= kSettleMs) return 0;
  // The remaining bytes at the rate seen so far: 2.5 MB copied of 10 MB in 5000 ms leaves 7.5 ×
  // 5000 / 2.5 = 15000 ms.
  return (info.BytesToCopy.load(std::memory_order_relaxed) - copied) * elapsed / copied;
}

std::string ProgressLeftTime(int64_t milliSecondLeft) {
  int32_t h, m, s;
  SplitSeconds(int32_t(milliSecondLeft / 1000), h, m, s);
  if (h > 0) return FormatText(ResString("RemainingHour"), {h, m});
  if (m > 0) return FormatText(ResString("RemainingMinute"), {m, s});
  if (s > 0) return FormatText(ResString("RemainingSecond"), {s});
  return "";
}

std::string ProgressTakenTime(TDateTime startTime, TDateTime endTime) {
  const int64_t seconds = MilliSecondsBetween(startTime, endTime) / 1000;
  if (seconds <= 0) return "";
  int32_t h, m, s;
  SplitSeconds(int32_t(seconds), h, m, s);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.02d:%.02d:%.02d elapsed", h, m, s);
  return buf;
}

std::string ProgressSpeed(const TTaskInfo& info, TDateTime startTime, TDateTime now) {
  const int64_t elapsed = ElapsedMs(startTime, now);
  const int64_t copied = info.BytesCopied.load(std::memory_order_relaxed);
  if (copied == 0 || elapsed <= kSettleMs) return "";
  char buf[64];
  // Bytes per millisecond scaled to MiB per second: 10485760 bytes in 4000 ms gives 2.5.
  std::snprintf(buf, sizeof buf, "%.1f MB/sec", double(copied) * 1000.0 / (double(elapsed) * 1024.0 * 1024.0));
  return buf;
}
