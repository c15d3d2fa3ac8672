/*
 * Runs a child with an explicit argument list and environment in one of two ways. RunProcess waits
 * and collects standard output and error through pipes. StartProcess returns at once and sends
 * both streams to files. Both build execve's pointer arrays before fork. The child reports setup
 * failures through fixed exit codes: 124 for the working folder, 126 for redirection, and 127 for
 * exec (in RunProcess, 127 also covers the working folder).
 */
#include "tests/support/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// The null-terminated pointer array execve takes; points into `strings`.
std::vector<char*> CStrings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

TProcessResult RunProcess(const std::vector<std::string>& argv,
                          const std::vector<std::string>& env, const std::string& cwd) {
  TProcessResult r;
  int out[2], err[2];
  // On a pipe failure the result keeps ExitCode -1, the same as a program that could not start.
  if (pipe(out) != 0) return r;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  std::vector<char*> args = CStrings(argv), envp = CStrings(env);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  // Both pipes are polled together, so a child that fills one while the other waits unread cannot
  // block.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.Out, &r.Err};
  int open = 2;
  while (open > 0 && poll(fds, 2, -1) >= 0) {
    for (int i = 0; i < 2; ++i) {
      // A hang-up with no data makes read return 0, which closes that end. The loop ends once both
      // ends are closed by the child and by anything that inherited them.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // pid > 0 skips waiting after a failed fork. In that case the write ends were already closed, so
  // the reads above ended at once.
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status)) r.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.Signal = WTERMSIG(status);
  }
  return r;
}

pid_t StartProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& outFile, const std::string& errFile, const std::string& cwd,
                   int stdinFd) {
  std::vector<char*> args = CStrings(argv), envp = CStrings(env);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int e = errFile == outFile ? o : open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // O_CLOEXEC closes the opened files at exec, leaving only the dup2 copies on 1 and 2. Equal
    // names share one descriptor, so with O_TRUNC the two streams do not overwrite each other at
    // separate offsets.
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    if (stdinFd >= 0 && dup2(stdinFd, 0) < 0) _exit(126);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(124);
    sigset_t none;
    sigemptyset(&none);
    // The child inherits the parent's signal mask. Clearing it lets the program act on signals
    // such as SIGTERM even if the test blocked them.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}
