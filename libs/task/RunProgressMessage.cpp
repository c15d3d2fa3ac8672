/*
 * Packs percent and task id into one word and the time left into another, and splits them apart
 * again.
 */
#include "libs/task/RunProgressMessage.h"

#include "libs/base/StrUtils.h"

bool PackRunProgress(std::string_view taskID, int32_t percent, int64_t milliSecondLeft,
                     TRunProgressParams& out) {
  int32_t id = 0;
  if (!TryStrToInt(taskID, id)) return false;
  // Both halves are masked to 16 bits: percent 42 with task id "7" gives WParam 42 << 16 | 7 =
  // 2752519, and an id of 70000 arrives as 4464.
  const uint32_t high = static_cast<uint32_t>(percent) & 0xFFFF;
  const uint32_t low = static_cast<uint32_t>(id) & 0xFFFF;
  out.WParam = static_cast<int64_t>((high << 16) | low);
  out.LParam = static_cast<int64_t>(static_cast<uint32_t>(milliSecondLeft & 0xFFFFFFFF));
  return true;
}

TRunProgressValues UnpackRunProgress(int64_t wParam, int64_t lParam) {
  TRunProgressValues v;
  const uint32_t w = static_cast<uint32_t>(wParam);
  v.Percent = static_cast<int32_t>((w >> 16) & 0xFFFF);
  v.TaskNumber = static_cast<uint16_t>(w & 0xFFFF);
  v.MilliSecondLeft = static_cast<int64_t>(static_cast<uint32_t>(lParam));
  return v;
}
