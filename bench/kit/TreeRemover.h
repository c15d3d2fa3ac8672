// Removes a whole tree with many threads. On file systems that discard freed blocks
// synchronously (ext4 mounted with "discard"), every unlink waits for the device, a few
// milliseconds each; removing files in parallel keeps the device busy instead of idle.
// Links are removed, never followed. Starts and joins its own workers; returns error text
// (empty on success). A missing root is not an error.
#pragma once

#include <string>

namespace benchkit {

std::string RemoveTree(const std::string& root, unsigned threads);

}  // namespace benchkit
