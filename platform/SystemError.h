// The operating system's message for an errno value ("Permission denied"), the text
// that report lines show after a path. Thread-safe.
#pragma once

#include <string>

namespace platform {

std::string SystemErrorText(int code);

}  // namespace platform
