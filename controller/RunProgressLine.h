// What `quillmere run` shows of a run: on a terminal one line redrawn in place (state,
// percent, files and bytes done of their totals, speed, time left), elsewhere one plain
// line per state change. "Files" count every item to synchronise, a folder as one.
// Pure functions of a TRunView; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "libs/base/TaskTypes.h"

struct TRunView {
  TTaskState State = tsNone;
  int32_t Percent = 0;
  bool HaveCounts = false;  // the counts below have arrived at least once
  int64_t ItemsDone = 0, ItemsTotal = 0;
  int64_t BytesDone = 0, BytesTotal = 0;
  int64_t MilliSecondLeft = 0;  // 0: not known yet
  double BytesPerSecond = 0;    // 0: not known yet
};

// The state in a few words ("listing the source folders"); "" for states a user need not
// see (tsNone, the repeated planning steps' siblings).
std::string StateWords(TTaskState state);
// "1:05:03", "4:07", "0:09".
std::string DurationText(int64_t milliSeconds);
// The redrawn line, cut to `width` columns (0: no limit). Printable ASCII only, so its
// length is its width.
std::string TerminalLine(const TRunView& view, size_t width);
// The plain line of a state change ("" when the state has no words).
std::string StateLine(const TRunView& view);
// "12 of 40 files, 3.10 MB of 7.52 MB copied" ("" before the totals are known).
std::string CountsText(const TRunView& view);
