// The parameters of the headless run's progress messages (WM_RUN_PROGRESS, WM_RUN_ITEMS,
// WM_RUN_BYTES in platform/WindowMessages.h), packed by the task process and unpacked by a
// controller. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string_view>

struct TRunProgressParams {
  int64_t WParam = 0;  // Percent (low 16 bits) << 16 | task id as a number (low 16 bits)
  int64_t LParam = 0;  // MilliSecondLeft, low 32 bits
};

// Packs the parameters of WM_RUN_PROGRESS. False when the task id is not a number.
bool PackRunProgress(std::string_view taskID, int32_t percent, int64_t milliSecondLeft,
                     TRunProgressParams& out);

struct TRunProgressValues {
  int32_t Percent = 0;
  uint16_t TaskNumber = 0;      // the low 16 bits of the task id
  int64_t MilliSecondLeft = 0;  // 0 to 2^32 - 1
};

TRunProgressValues UnpackRunProgress(int64_t wParam, int64_t lParam);
