// Drives the real brindle preview under an X server the way the controlling program does
// (message endpoints), and photographs the screen at the moments scripts/screenshots.sh
// names: the scan dialog in progress, each view, a menu over the panes, after the run.
//
// Usage: qm_screen_driver BRINDLE TASK_ID OUT_PREFIX [--menu-cmd CMD] [--before-run CMD] [--run]
//        qm_screen_driver --grab OUT.png
// The X display comes from DISPLAY. Prints one line per picture; exit code 0 when every
// picture was taken.
#include <signal.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/StrUtils.h"
#include "platform/MessageEndpoint.h"
#include "platform/Spawn.h"
#include "platform/WindowMessages.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kScanStatusToCatch = 9;  // tsBuildFileListBegin: the progress bar is up
constexpr int kCompleted = 16;

TMessageEndpoint* gEndpoint = nullptr;
TEndpointHandle gPreview = 0;
pid_t gBrindle = 0;

bool Grab(const std::string& path) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
  const bool ok = !shot.isNull() && shot.save(QString::fromStdString(path), "PNG");
  std::printf("%s %s\n", ok ? "saved" : "FAILED", path.c_str());
  std::fflush(stdout);
  return ok;
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits for a message matching `want`; false after timeoutMs.
template <typename F>
bool WaitFor(F want, int timeoutMs, TEndpointMessage* out = nullptr) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    TEndpointMessage m;
    if (!gEndpoint->Receive(m, 50)) continue;
    gEndpoint->Reply(m, 1);
    if (m.Msg == WM_PREVIEW_CREATED) gPreview = TEndpointHandle(m.LParam);
    if (want(m)) {
      if (out) *out = m;
      return true;
    }
  }
  return false;
}

// Answers the window's messages for `ms` (it waits for the controller on some of them).
void PumpFor(int ms) {
  WaitFor([](const TEndpointMessage&) { return false; }, ms);
}

// The window has handled everything sent or posted before, and painted.
void Settle() {
  for (int i = 0; i < 2; ++i) {
    SendMessageTimeout(gPreview, WM_HIDE_POPUPS, 0, 0, 20000);
    Pause(400);
  }
}

std::string RunEvent(const TEndpointMessage& m) {
  if (!m.CopyData) return "";
  return Utf16LEBytesToUtf8(m.Payload);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (argc < 4 && std::string(argv[1]) != "--grab")) {
    std::fprintf(stderr, "usage: %s BRINDLE TASK_ID OUT_PREFIX [--menu-cmd CMD] [--run]\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);
  if (std::string(argv[1]) == "--grab") return Grab(argv[2]) ? 0 : 1;  // one picture of the screen now
  const std::string brindle = argv[1], id = argv[2], out = argv[3];
  std::string menuCmd, beforeRun;
  bool run = false;
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--menu-cmd" && i + 1 < argc) menuCmd = argv[++i];
    if (a == "--before-run" && i + 1 < argc) beforeRun = argv[++i];
    if (a == "--run") run = true;
  }
  TMessageEndpoint endpoint;
  gEndpoint = &endpoint;
  TSpawnOptions options;
  options.DiscardOutput = false;
  const std::vector<std::string> args = {brindle, "/id=" + id, "/apphandle=" + std::to_string(endpoint.Handle())};
  if (SpawnProcess(args, options, gBrindle) != 0) return 1;
  bool ok = true;
  if (!WaitFor([](const TEndpointMessage& m) { return m.Msg == WM_PREVIEW_CREATED; }, 20000)) return 1;
  // The scan dialog in progress: the process is frozen while the picture is taken.
  if (WaitFor([](const TEndpointMessage& m) { return m.Msg == WM_SCAN_PROGRESS && m.LParam == kScanStatusToCatch; }, 60000)) {
    kill(gBrindle, SIGSTOP);
    Pause(300);
    ok &= Grab(out + "scan-dialog.png");
    kill(gBrindle, SIGCONT);
  } else {
    ok = false;
  }
  if (!WaitFor([](const TEndpointMessage& m) { return m.Msg == WM_SCAN_PROGRESS && m.LParam == kCompleted; }, 120000))
    return 1;
  Pause(500);
  const char* views[] = {"view-all", "view-changed", "view-to-be-synced"};
  for (int v = 2; v >= 0; --v) {
    SendMessageTimeout(gPreview, WM_VIEW_TYPE, v, 0, 20000);
    Settle();
    ok &= Grab(out + views[v] + ".png");
  }
  if (!menuCmd.empty()) {
    // The click runs beside the message loop: opening the menu tells the controller first.
    int clicked = -1;
    std::thread click([&] { clicked = std::system(menuCmd.c_str()); });
    PumpFor(1500);
    click.join();
    ok &= clicked == 0;
    ok &= Grab(out + "item-menu.png");
    SendMessageTimeout(gPreview, WM_HIDE_POPUPS, 0, 0, 20000);
    Settle();
  }
  if (run) {
    if (!beforeRun.empty()) ok &= std::system(beforeRun.c_str()) == 0;
    PostMessage(gPreview, WM_RUN_PREVIEW, 1, 0);
    const bool done = WaitFor(
        [](const TEndpointMessage& m) {
          return RunEvent(m).find("/event=TaskStatusChanged") != std::string::npos &&
                 RunEvent(m).find("/status=16 ") != std::string::npos;
        },
        120000);
    ok &= done;
    Settle();
    ok &= Grab(out + "after-run.png");
  }
  SendMessageTimeout(gPreview, WM_STOP_OR_CLOSE, 0, 0, 20000);
  int exitCode = 0;
  if (!WaitForProcess(gBrindle, 20000, exitCode)) {
    SignalProcess(gBrindle, true);
    ok = false;
  }
  return ok ? 0 : 1;
}
