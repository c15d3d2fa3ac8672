#include "preview/QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

#include "libs/base/MainThread.h"

namespace {
// One wake-up in flight is enough: it runs everything queued up to then.
std::atomic<bool> gWakePending{false};

void Drain() {
  gWakePending = false;
  MainThread::ProcessQueue();
}
}  // namespace

void AttachMainThreadToQt() {
  MainThread::SetCurrentAsMain();
  MainThread::SetWakeHandler([] {
    if (gWakePending.exchange(true)) return;
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, &Drain, Qt::QueuedConnection);
  });
  MainThread::ProcessQueue();
}

void DetachMainThreadFromQt() {
  MainThread::SetWakeHandler({});
  gWakePending = false;
}
