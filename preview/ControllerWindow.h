// TControllerWindow: the controlling program's window named by "apphandle". Every message
// goes out only while an endpoint listens under that handle; with none (no "apphandle", or
// the controller is gone) each call does nothing and returns false.
//
// Threads: any (the free endpoint functions are thread-safe).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/MessageEndpoint.h"

class TControllerWindow {
 public:
  // How long a sent message waits for the controller's answer.
  static constexpr int SendTimeoutMs = 1000;

  explicit TControllerWindow(platform::TEndpointHandle handle = 0) : FHandle(handle) {}

  platform::TEndpointHandle Handle() const { return FHandle; }
  void SetHandle(platform::TEndpointHandle handle) { FHandle = handle; }
  bool Exists() const;

  bool Post(uint32_t msg, int64_t wParam, int64_t lParam) const;
  bool Send(uint32_t msg, int64_t wParam, int64_t lParam) const;
  // A run event: WM_COPYDATA with tag 0 and the text as UTF-16LE without a terminating zero.
  bool SendEvent(std::string_view text, platform::TEndpointHandle sender) const;

 private:
  platform::TEndpointHandle FHandle;
};

// The two run-event texts.
std::string PercentChangedEvent(const std::string& taskID, const std::string& text, int32_t percent);
std::string TaskStatusChangedEvent(const std::string& taskID, int status, int mode);
