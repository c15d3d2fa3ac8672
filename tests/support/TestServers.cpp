/*
 * Starts the FTP and SFTP test-server scripts as child processes and manages their lifetime. Start
 * forks the script with pipes on its stdin and stdout, then reads stdout until a "READY" line and
 * fills the public fields from the "NAME value" lines before it. Kill sends SIGTERM, waits up to
 * five seconds, then kills the child's whole process group and reaps it. OwnLoopbackAddress
 * derives a 127.x.y.z address from the process id.
 */
#include "tests/support/TestServers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

const std::string kServers = std::string(QM_SOURCE_DIR) + "/tests/servers/";

}  // namespace

bool TTestServer::Start(const std::vector<std::string>& argv) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  // Both pipes are close-on-exec, so only the copies that dup2 puts on descriptors 0 and 1 survive
  // execv.
  FPid = fork();
  if (FPid == 0) {
    setpgid(0, 0);  // its own group: Kill ends the script and what it started
    dup2(in[0], 0);
    dup2(out[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // The script's stdin stays open until Kill closes this descriptor.
  FStdin = in[1];
  // Read its announcement up to READY (generous: key generation on a loaded machine).
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool ready = false;
  while (!ready && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    // The one-second timeout lets the loop recheck the 60-second deadline while the script is
    // silent.
    if (poll(&p, 1, 1000) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(out[0], buf, sizeof buf);
    // End of file or a read error means the script ended or closed stdout before READY.
    if (n <= 0) break;
    text.append(buf, size_t(n));
    ready = text.find("READY\n") != std::string::npos;
  }
  close(out[0]);
  if (!ready) return false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    const std::string line = text.substr(pos, nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    // Matches only at the start of the line and needs a space after the name, so "HOSTKEY x" does
    // not match "KEY", and a bare "PORT" without a value sets nothing.
    auto value = [&](const char* key) -> const char* {
      const size_t k = std::strlen(key);
      return line.compare(0, k, key) == 0 && line.size() > k && line[k] == ' ' ? line.c_str() + k + 1 : nullptr;
    };
    if (const char* v = value("PORT")) Port = std::atoi(v);
    if (const char* v = value("CERT")) CertPath = v;
    if (const char* v = value("HOST")) Host = v;
    if (const char* v = value("USER")) User = v;
    if (const char* v = value("HOSTKEY")) HostKeyLine = v;
    if (const char* v = value("FINGERPRINT")) Fingerprint = v;
    // Each KEY line appends, so the order the script prints them in is kept.
    if (const char* v = value("KEY")) Keys.push_back(v);
  }
  // Without a positive PORT the server counts as not started, even after READY.
  return Port > 0;
}

std::unique_ptr<TTestServer> TTestServer::StartFtp(const std::string& root, const std::string& state,
                                                   const std::string& tls, const std::vector<std::string>& extra,
                                                   int port) {
  std::unique_ptr<TTestServer> s(new TTestServer);
  std::vector<std::string> argv = {"/usr/bin/python3", kServers + "ftp_server.py", "--root", root, "--state", state,
                                   "--tls", tls, "--port", std::to_string(port)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  if (!s->Start(argv)) return nullptr;
  // The FTP login is fixed here, not read from the announcement.
  s->User = "tester";
  s->Password = "secret";
  return s;
}

std::unique_ptr<TTestServer> TTestServer::StartSftp(const std::string& state, const std::string& passphrase,
                                                    int port) {
  std::unique_ptr<TTestServer> s(new TTestServer);
  std::vector<std::string> argv = {"/usr/bin/python3", kServers + "sftp_server.py", "--state", state, "--port",
                                   std::to_string(port)};
  // The passphrase option is passed only when one is given.
  if (!passphrase.empty()) {
    argv.push_back("--passphrase");
    argv.push_back(passphrase);
  }
  if (!s->Start(argv)) return nullptr;
  return s;
}

void TTestServer::Kill() {
  // The scripts end the server and every session at once on SIGTERM (sshd runs in a
  // session of its own, which only the script can reach).
  if (FPid > 0) {
    kill(FPid, SIGTERM);
    int status = 0;
    bool gone = false;
    // Polls up to 500 times at 10 ms, about five seconds, before forcing.
    for (int i = 0; i < 500 && !gone; ++i) {
      gone = waitpid(FPid, &status, WNOHANG) == FPid;
      if (!gone) usleep(10000);
    }
    if (!gone) {
      // The negative pid signals the process group the child created with setpgid.
      kill(-FPid, SIGKILL);
      waitpid(FPid, &status, 0);
    }
    FPid = -1;
  }
  if (FStdin >= 0) close(FStdin);
  FStdin = -1;
}

TTestServer::~TTestServer() { Kill(); }

std::string OwnLoopbackAddress() {
  static int next = 0;
  const unsigned pid = static_cast<unsigned>(getpid());
  return "127." + std::to_string(1 + (pid >> 16) % 250) + "." + std::to_string((pid >> 8) & 255) + "." +
         std::to_string(1 + ((pid & 255) + 37 * next++) % 250);
}
