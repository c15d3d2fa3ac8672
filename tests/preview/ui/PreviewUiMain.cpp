// The preview windows' test program: real Qt widgets on the offscreen platform, the
// engine's main-thread queue served by the Qt loop, message endpoints in a private
// runtime folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "preview/QtMainThread.h"
#include "tests/support/TempDir.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  AttachMainThreadToQt();
  const int rc = RUN_ALL_TESTS();
  DetachMainThreadFromQt();
  return rc;
}
