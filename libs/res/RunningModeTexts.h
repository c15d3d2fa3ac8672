// Display names of TRunningMode, indexed by its ordinal: "Manually", "Scheduled",
// "Command Line" until a configuration load replaces them with the language file's texts
// (a key missing from the language file gives an empty text, as the log expects).
//
// Threads: replaced on the thread that loads the configuration (the main thread before
// a run); read by the run's report.
#pragma once

#include <array>
#include <string>

extern std::array<std::string, 3> RunningModeTexts;
