// corvale's main routine: the schedule service in the foreground (systemd runs it as
// Type=notify), or /install and /uninstall of its unit. Returns the exit code.
#pragma once

#include <string>
#include <vector>

int CorvaleMain(const std::vector<std::string>& args);
