#include "platform/SystemError.h"

#include <cstring>

namespace platform {

std::string SystemErrorText(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  return strerror_r(code, buf, sizeof buf);
}

}  // namespace platform
