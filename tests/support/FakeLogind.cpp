#include "tests/support/FakeLogind.h"

#include "tests/support/ProcessRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Polls every 5 ms. It returns true as soon as the condition holds, and false after the first
// failing check made past the deadline.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Non-positive pids are skipped so a process that never started is not signalled, since kill with
// 0 or -1 reaches whole process groups. waitpid then reaps the child.
void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

TFakeLogind::TFakeLogind() {
  const std::string socket = FDir / "system_bus_socket";
  FAddress = "unix:path=" + socket;
  WriteTextFile(FDir / "bus.conf",
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>system</type><listen>" + FAddress + "</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow send_type=\"signal\"/><allow send_interface=\"*\"/>"
                "<allow receive_sender=\"*\"/></policy></busconfig>\n");
  FBus = StartProcess({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + (FDir / "bus.conf")}, {"PATH=/usr/bin:/bin"},
                      FDir / "bus.log", FDir / "bus.log");
  if (!WaitUntil([&] { return PathExists(socket); }, 10000))
    throw std::runtime_error("dbus-daemon did not start: " + ReadTextFile(FDir / "bus.log"));
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  FLogind = StartProcess({"/usr/bin/python3", std::string(QM_SOURCE_DIR) + "/tests/servers/fake_logind.py", FAddress},
                         {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, FDir / "logind.log", FDir / "logind.log", "", pipeFds[0]);
  close(pipeFds[0]);
  FCommands = pipeFds[1];
  if (!WaitFor("ready", 1, 20000)) throw std::runtime_error("fake logind did not start: " + Lines());
}

TFakeLogind::~TFakeLogind() {
  if (FCommands >= 0) close(FCommands);
  End(FLogind);
  End(FBus);
}

void TFakeLogind::Send(const std::string& command) {
  const std::string line = command + "\n";
  if (write(FCommands, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    throw std::runtime_error("fake logind: command not sent");
}

std::string TFakeLogind::Lines() const { return ReadTextFile(FDir / "logind.log"); }

// Only newline-terminated lines that match in full are counted. For example, with
// "released\nreleased\npower" Count("released") is 2, and the unterminated last line is never
// compared.
int TFakeLogind::Count(const std::string& line) const {
  const std::string all = Lines();
  int n = 0;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) break;
    if (all.compare(start, end - start, line) == 0) ++n;
    start = end + 1;
  }
  return n;
}

bool TFakeLogind::WaitFor(const std::string& line, int count, int timeoutMs) const {
  return WaitUntil([&] { return Count(line) >= count; }, timeoutMs);
}
