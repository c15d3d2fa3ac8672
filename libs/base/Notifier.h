// TNotifier: named events ("OnTaskStatusChanged", "OnFileComplete", ...) to which parts of the
// program subscribe handlers (called with the sender object) or window targets (a message
// endpoint handle and a message number). Every task and every file queue owns one.
//
// Threads: delivery runs on the raising thread; handlers that touch a window or shared state
// arrange their own hand-over. Subscriptions are made before workers raise events and cleared
// only while none does: the notifier itself takes no lock.
//
// Failures: Notify stops every exception of a handler (the event is cut short there, the
// raiser goes on) and tells OnHandlerError of it; NotifyScanQueue lets a handler's exception reach the raiser. Window targets
// that are gone or hang cost at most SendTimeoutMs per sent event and nothing per posted one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MessageEndpoint.h"

// A handler: called with the event's object (the task, a file item, a TScanFileQueue).
using TNotifyEvent = std::function<void(void* Sender)>;

struct TNotifierWndHandle {
  platform::TEndpointHandle Handle = 0;
  int32_t Msg = 0;
};

// The object of the "OnScanFileQueue" event.
struct TScanFileQueue {
  int32_t Index = 0;
  int32_t Total = 0;
};

class TNotifierItem {
 public:
  // How long a sent window message may wait for the window.
  static constexpr int SendTimeoutMs = 300;

  explicit TNotifierItem(std::string AKey) : FKey(std::move(AKey)) {}

  const std::string& Key() const { return FKey; }
  void Add(TNotifyEvent handler) { FPointers.push_back(std::move(handler)); }
  void Add(platform::TEndpointHandle wnd, int32_t msg) { FWndHandles.push_back({wnd, msg}); }
  void Clear();
  size_t HandlerCount() const { return FPointers.size(); }
  size_t WindowCount() const { return FWndHandles.size(); }

  // Handlers in subscription order, then every window by a send with parameters 0, 0.
  void Notify(void* param);
  // Handlers get a TScanFileQueue; windows get a post with (index, total).
  void NotifyScanQueue(int32_t index, int32_t total);

 private:
  std::vector<TNotifyEvent> FPointers;
  std::vector<TNotifierWndHandle> FWndHandles;
  std::string FKey;
};

class TNotifier {
 public:
  static constexpr const char* ScanFileQueueKey = "OnScanFileQueue";

  // The item with that key (compared exactly), created and appended when missing.
  TNotifierItem& Add(std::string_view key);
  // Removes and frees the item; false when it is not in this notifier.
  bool Delete(TNotifierItem* item);
  // Empties every item's subscriptions; the keys stay.
  void ClearAll();
  TNotifierItem* Find(std::string_view key) const;
  size_t Count() const { return FItems.size(); }
  // True when the event has a handler or a window; a worker uses it to skip handing an
  // event nobody receives to the main thread.
  bool HasListeners(std::string_view key) const;

  void Notify(std::string_view key, void* param);
  void NotifyScanQueue(int32_t index, int32_t total);

  // Told, on the raising thread, of an exception a handler threw in Notify (the owner
  // writes it to its trace); kept by ClearAll.
  std::function<void(std::string_view key, const std::string& what)> OnHandlerError;

 private:
  std::vector<std::unique_ptr<TNotifierItem>> FItems;
};
