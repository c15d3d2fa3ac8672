// TEndpointReader: a window's message endpoint, read by the Qt event loop. Each message is
// handed to the handler on the window's thread; a sent message is answered with the
// handler's result once the handler returns, so the sender waits for the work to be done.
//
// Ownership: owns its endpoint (removed with the reader). Threads: the thread that made it.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "platform/MessageEndpoint.h"

class TEndpointReader : public QObject {
 public:
  using THandler = std::function<int64_t(const platform::TEndpointMessage&)>;

  explicit TEndpointReader(THandler handler, QObject* parent = nullptr);
  ~TEndpointReader() override;

  platform::TEndpointHandle Handle() const { return FEndpoint.Handle(); }
  // Handles every message waiting now (tests use it to settle without an event loop turn).
  int Drain();

 private:
  platform::TMessageEndpoint FEndpoint;
  THandler FHandler;
  std::unique_ptr<QSocketNotifier> FNotifier;
  bool FInHandler = false;
};
