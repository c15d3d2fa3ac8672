// The main routine of quillmere: the options before the command (--config DIR, --help,
// --version), the dispatch to the registered command, and the one error convention of
// the program: a failure is one line "quillmere: <what>" on standard error and an exit
// status from ExitStatus.h; nothing else reaches the user, whatever is thrown.
#pragma once

#include <string>
#include <vector>

// `args` without the program name. Returns the exit status.
int ControllerMain(const std::vector<std::string>& args);
