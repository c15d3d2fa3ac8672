#include "preview/PreviewMain.h"

#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "libs/config/Config.h"
#include "preview/PreviewWindow.h"
#include "preview/QtMainThread.h"
#include "preview/UIControl.h"

void RunPreviewWindow(const std::vector<std::string>& args) {
  // Without a display Qt would abort the process; the preview ends with a clear word instead.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if ((!platform || !*platform) && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::printf("brindle: no display for the preview window (DISPLAY is not set); use /type=1 for a headless run\n");
    std::fflush(stdout);
    return;
  }
  // Qt keeps argc and argv for the application's life.
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = int(copies.size());
  QApplication app(argc, argv.data());
  AttachMainThreadToQt();
  TConfig* config = TConfig::GetInstance();
  if (!config->Load())
    std::fprintf(stderr, "brindle: configuration: %s (defaults used)\n", config->LoadError().c_str());
  {
    auto window = std::make_unique<TfrmPreview>(ReadPreviewSwitches(args));
    window->setAttribute(Qt::WA_QuitOnClose, true);
    // Opened maximised; a desktop without a window manager gets the screen's size.
    if (QScreen* screen = QGuiApplication::primaryScreen()) window->setGeometry(screen->availableGeometry());
    window->showMaximized();
    QApplication::exec();
  }
  TUIControl::FreeInstance();
  DetachMainThreadFromQt();
}
