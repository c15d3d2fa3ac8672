// The output of a program a job started hidden: cut into lines, each written to the
// debug trace as "<program>: <line>". Shared by the waiting job and the background
// reader that takes over when the job stops waiting; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// A sink for platform::WaitForChild / ReleaseChild that writes whole lines to the
// debug trace (the rest of an unfinished line when the pipe closes is written too).
std::function<void(std::string_view)> JobOutputToDebugTrace(const std::string& program);
