// Progress figures of a run, from its statistics and start/end times: percent done,
// time left, time taken and transfer speed (the task's Percent, MilliSecondLeft,
// LeftTime, TakenTime and Speed).
//
// Every local copy reports its progress through the same callback as a remote transfer,
// so BytesCopied grows during local copies too and these figures move while a run copies.
// Inputs are relaxed atomics read without a lock: a stale read only disturbs one value.
// Pure functions of their arguments (plus the language texts); any thread.
#pragma once

#include <cstdint>
#include <string>

#include "libs/base/DateTime.h"

class TTaskInfo;

void SplitSeconds(int32_t seconds, int32_t& hours, int32_t& minutes, int32_t& secs);

// BytesCopied * 100 / BytesToCopy; without bytes to copy, the share of items done.
int32_t ProgressPercent(const TTaskInfo& info);
// Extrapolated from the bytes copied so far; 0 before 3 seconds or before the first byte.
int64_t ProgressMilliSecondLeft(const TTaskInfo& info, TDateTime startTime, TDateTime now);
// The "RemainingHour"/"RemainingMinute"/"RemainingSecond" text for a time left; "" for 0.
std::string ProgressLeftTime(int64_t milliSecondLeft);
// "hh:nn:ss elapsed" between start and end; "" when no whole second passed.
std::string ProgressTakenTime(TDateTime startTime, TDateTime endTime);
// "%.1f MB/sec" of the bytes copied since start; "" before 3 seconds or the first byte.
std::string ProgressSpeed(const TTaskInfo& info, TDateTime startTime, TDateTime now);
