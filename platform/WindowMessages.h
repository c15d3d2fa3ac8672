// Numbers of the private window messages that travel between the task process's windows
// and the controlling program over message endpoints (WM_APP range). They are part of the
// controller interface: never renumber.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t WM_START = 0x800F;
constexpr uint32_t WM_INSERT_ITEMS = 0x8017;
constexpr uint32_t WM_TASK_CHANGED = 0x801A;
constexpr uint32_t WM_SCAN_STATUS = 0x8023;
constexpr uint32_t WM_SCAN_QUEUE = 0x8024;
constexpr uint32_t WM_PREVIEW_CLOSED = 0x8026;
constexpr uint32_t WM_PREVIEW_CREATED = 0x8027;
constexpr uint32_t WM_HIDE_POPUPS = 0x8028;
constexpr uint32_t WM_SCAN_PROGRESS = 0x8029;
constexpr uint32_t WM_RUN_PREVIEW = 0x802A;
constexpr uint32_t WM_STOP_OR_CLOSE = 0x802B;
constexpr uint32_t WM_VIEW_TYPE = 0x802E;
constexpr uint32_t WM_RELOAD_SETTINGS = 0x8032;

// The headless run's progress, posted to the controller at most once a second: percent and
// task id in wParam, the time left in lParam (see libs/task/RunProgressMessage.h).
constexpr uint32_t WM_RUN_PROGRESS = 0x8030;
// Posted beside WM_RUN_PROGRESS only when the controller asked for them (brindle's "stats"
// switch): items done and to do, bytes copied and to copy (wParam done, lParam total).
constexpr uint32_t WM_RUN_ITEMS = 0x8040;
constexpr uint32_t WM_RUN_BYTES = 0x8041;

}  // namespace platform
