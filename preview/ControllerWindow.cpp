/*
 * Wraps the controlling program's message endpoint. Each call first checks that the handle is set
 * and the endpoint exists, so a controller that has gone makes Post and Send return false.
 */
#include "preview/ControllerWindow.h"

#include "libs/base/StrUtils.h"

bool TControllerWindow::Exists() const { return FHandle != 0 && platform::EndpointExists(FHandle); }

bool TControllerWindow::Post(uint32_t msg, int64_t wParam, int64_t lParam) const {
  return Exists() && platform::PostMessage(FHandle, msg, wParam, lParam);
}

bool TControllerWindow::Send(uint32_t msg, int64_t wParam, int64_t lParam) const {
  return Exists() && platform::SendMessageTimeout(FHandle, msg, wParam, lParam, SendTimeoutMs);
}

bool TControllerWindow::SendEvent(std::string_view text, platform::TEndpointHandle sender) const {
  if (!Exists()) return false;
  // The event text travels as UTF-16LE bytes in a copy-data message with data id 0.
  return platform::SendCopyData(FHandle, sender, 0, Utf8ToUtf16LEBytes(text), SendTimeoutMs);
}

// E.g. task "12", text "Copying" and 40 give "/event=PercentChanged /id=12 /str=Copying
// /percent=40".
std::string PercentChangedEvent(const std::string& taskID, const std::string& text, int32_t percent) {
  return "/event=PercentChanged /id=" + taskID + " /str=" + text + " /percent=" + std::to_string(percent);
}

std::string TaskStatusChangedEvent(const std::string& taskID, int status, int mode) {
  return "/event=TaskStatusChanged /id=" + taskID + " /status=" + std::to_string(status) +
         " /mode=" + std::to_string(mode);
}
