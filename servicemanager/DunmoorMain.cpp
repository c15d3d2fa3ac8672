#include "servicemanager/DunmoorMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "libs/config/Config.h"
#include "libs/res/Res.h"
#include "libs/task/TaskRunState.h"
#include "platform/ServiceControl.h"
#include "platform/ServiceUnit.h"
#include "servicemanager/MainWindow.h"
#include "servicemanager/ManagerPrompts.h"

namespace {

// The controlling program holds its run lock (the lock named after it) while it runs.
bool ProductRunning() { return IsTaskRunning("Quillmere"); }

// Qt aborts the process when it finds no display; say why instead. A platform chosen by
// hand (QT_QPA_PLATFORM, e.g. "offscreen") is taken as given.
bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

int Main(int& argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto control = platform::NewSystemdServiceControl();
  if (!args.empty() && args[0] == "/start") {
    const int code = control->StartServiceNamed(platform::kScheduleServiceName);
    if (code != 0) std::fprintf(stderr, "dunmoor: Failed to start service: %s\n", control->ErrorText(code).c_str());
    return code;
  }
  if (args.size() > 1 || (args.size() == 1 && args[0] != "/install")) {
    std::fprintf(stderr, "usage: dunmoor            the service manager window\n"
                         "       dunmoor /install   install the schedule service (asks for its account) and start it\n"
                         "       dunmoor /start     start the installed schedule service\n");
    return 2;
  }
  if (!args.empty()) {
    // "/install" asks for the account in a window; with no manager to install through,
    // that question would be asked for nothing.
    std::string why;
    if (!platform::SystemdManagerAnswers(false, &why)) {
      std::fprintf(stderr,
                   "dunmoor: Failed to install the service: no systemd manager answers (%s); "
                   "\"corvale /install\" writes the unit without one\n",
                   why.c_str());
      return EHOSTDOWN;
    }
  }
  if (!DisplayAvailable()) {
    std::fprintf(stderr, "dunmoor: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)%s\n",
                 args.empty() ? "; \"dunmoor /start\" and \"corvale /install\" work without one" : "");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QString::fromStdString(ResString("TfrmMain_c")));
  TQtPrompts prompts;
  TfrmMain window(*control, prompts, ProductRunning);
  if (args.empty()) {
    window.show();
    app.exec();
    return window.ExitCode();
  }
  // "/install": the window stays hidden; install, then give the service three seconds to run.
  window.InstallCommand();
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 3000 && !control->ServiceRunning(platform::kScheduleServiceName)) {
    QThread::msleep(100);
    app.processEvents();
  }
  return window.ExitCode();
}

}  // namespace

int DunmoorMain(int& argc, char** argv) {
  int code = Main(argc, argv);
  TRes::FreeInstance();
  TConfig::FreeInstance();
  // An errno value that does not fit an exit status still reports a failure.
  return code > 255 ? 255 : code;
}
