// The task process's main routine, kept out of main() so tests can drive it.
#pragma once

#include <string>
#include <vector>

// Runs brindle with the given arguments (argv[0] included). Always returns 0.
int BrindleMain(const std::vector<std::string>& args);
