#include "preview/EndpointReader.h"

TEndpointReader::TEndpointReader(THandler handler, QObject* parent)
    : QObject(parent), FHandler(std::move(handler)) {
  if (FEndpoint.Fd() >= 0) {
    FNotifier = std::make_unique<QSocketNotifier>(FEndpoint.Fd(), QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] { Drain(); });
  }
}

TEndpointReader::~TEndpointReader() = default;

int TEndpointReader::Drain() {
  // A handler that pumps events (a message box) must not read the next message inside
  // the current one; the notifier fires again once the handler returns.
  if (FInHandler) return 0;
  int count = 0;
  platform::TEndpointMessage msg;
  while (FEndpoint.Receive(msg, 0)) {
    FInHandler = true;
    int64_t result = 0;
    try {
      result = FHandler ? FHandler(msg) : 0;
    } catch (...) {
      // A window's handler failing must not take the event loop down.
    }
    FInHandler = false;
    FEndpoint.Reply(msg, result);
    ++count;
  }
  return count;
}
