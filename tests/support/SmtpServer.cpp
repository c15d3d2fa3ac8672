/*
 * Runs the Python SMTP test server as a child process writing into its own temp folder, learns its
 * port from the first line the child prints, and ends and reaps it on destruction. Messages reads
 * back the files the server left for each message.
 */
#include "tests/support/SmtpServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

TSmtpServer::TSmtpServer(const TSmtpServerOptions& options) {
  std::vector<std::string> argv = {"/usr/bin/python3", std::string(QM_SOURCE_DIR) + "/tests/servers/smtp_server.py",
                                   "--mode", options.Mode, "--out", FDir.Path()};
  if (!options.Auth.empty()) argv.insert(argv.end(), {"--auth", options.Auth});
  for (const std::string& r : options.Refuse) argv.insert(argv.end(), {"--refuse", r});
  // The child's standard output becomes the write end of this pipe, so the parent can read the
  // "PORT <n>" line.
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  FPid = fork();
  if (FPid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails; the parent then reads end of file and throws.
    _exit(127);
  }
  close(out[1]);
  std::string line;
  // Python and aiosmtpd take a moment to start on a busy machine.
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    // Each byte waits up to 60 seconds; the line ends at a newline, end of file, a read error or
    // that time-out.
    if (poll(&p, 1, 60000) <= 0) break;
    char c;
    if (read(out[0], &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  close(out[0]);
  // "PORT 40123" gives port 40123; any other line kills and reaps the child before throwing, so no
  // server outlives a failed construction.
  if (line.rfind("PORT ", 0) != 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    throw std::runtime_error("the SMTP test server did not start: " + line);
  }
  FPort = std::stoi(line.substr(5));
}

TSmtpServer::~TSmtpServer() {
  if (FPid <= 0) return;
  // A pidfd becomes readable when the child exits, letting poll wait up to 10 seconds after
  // SIGTERM; without a pidfd or after the time-out SIGKILL follows, and waitpid then reaps it.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, FPid, 0));
  kill(FPid, SIGTERM);
  pollfd p{pidfd, POLLIN, 0};
  if (pidfd < 0 || poll(&p, 1, 10000) <= 0) kill(FPid, SIGKILL);
  if (pidfd >= 0) close(pidfd);
  waitpid(FPid, nullptr, 0);
}

std::vector<TReceivedMail> TSmtpServer::Messages() const {
  std::vector<TReceivedMail> list;
  for (int n = 1;; ++n) {
    const std::string base = FDir / ("msg-" + std::to_string(n));
    // Messages are read from number 1 upward; the first missing msg-<n>.envelope ends the list.
    if (!PathExists(base + ".envelope")) break;
    TReceivedMail m;
    std::istringstream envelope(ReadTextFile(base + ".envelope"));
    for (std::string l; std::getline(envelope, l);) {
      // Envelope lines are matched by prefix; "to " may repeat once per recipient, and lines with
      // other prefixes are ignored.
      if (l.rfind("from ", 0) == 0) m.From = l.substr(5);
      if (l.rfind("to ", 0) == 0) m.To.push_back(l.substr(3));
      if (l.rfind("tls ", 0) == 0) m.Tls = l.substr(4) == "1";
      if (l.rfind("auth ", 0) == 0) m.AuthLogin = l.substr(5);
    }
    m.Raw = ReadTextFile(base + ".eml");
    m.Subject = ReadTextFile(base + ".subject");
    m.FromHeader = ReadTextFile(base + ".from");
    m.ToHeader = ReadTextFile(base + ".to");
    m.Body = ReadTextFile(base + ".body");
    list.push_back(std::move(m));
  }
  return list;
}

int ClosedLocalPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding port 0 lets the kernel choose a free port, which getsockname reads back before the
  // socket is closed without listening.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}
