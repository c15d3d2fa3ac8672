// Runs a real program for a test and collects what it printed: fork + execve with an
// explicit environment (nothing inherited unless the caller passes it) and working
// folder. Blocks until the program ends.
#pragma once

#include <string>
#include <vector>

struct TProcessResult {
  int ExitCode = -1;  // -1 when it could not start or died of a signal
  int Signal = 0;
  std::string Out, Err;
};

TProcessResult RunProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env, const std::string& cwd = "");
