// Runs a real program for a test and collects what it printed: fork + execve with an
// explicit environment (nothing inherited unless the caller passes it) and working
// folder. Blocks until the program ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct TProcessResult {
  int ExitCode = -1;  // -1 when it could not start or died of a signal
  int Signal = 0;
  std::string Out, Err;
};

TProcessResult RunProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env, const std::string& cwd = "");

// Starts a program and returns at once (the caller reaps it): standard output and error
// go to the files given (created or truncated), standard input comes from `stdinFd`
// (-1: this process's), the signal mask starts empty. Throws std::runtime_error when
// fork fails; a program that cannot start exits with 127.
pid_t StartProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outFile, const std::string& errFile,
                   const std::string& cwd = "", int stdinFd = -1);
