#include "servicemanager/DunmoorMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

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
