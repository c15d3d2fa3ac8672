/*
 * Delivers named events to subscribers. TNotifier owns one item per key, and each item holds
 * handler callbacks plus window handles with message numbers. Notify calls every handler with its
 * parameter, then sends the message to each window with a timeout; the scan-queue variant passes
 * index and total to handlers in a struct and posts them to windows without waiting.
 * TNotifier::Notify catches a handler's exception and reports it through OnHandlerError.
 */
#include "libs/base/Notifier.h"

#include "libs/base/ExceptionText.h"

void TNotifierItem::Clear() {
  FPointers.clear();
  FWndHandles.clear();
}

void TNotifierItem::Notify(void* param) {
  // Copies: a handler may subscribe to this very key while it runs.
  const std::vector<TNotifyEvent> handlers = FPointers;
  for (const TNotifyEvent& h : handlers)
    if (h) h(param);
  const std::vector<TNotifierWndHandle> windows = FWndHandles;
  for (const TNotifierWndHandle& w : windows)
    platform::SendMessageTimeout(w.Handle, static_cast<uint32_t>(w.Msg), 0, 0, SendTimeoutMs);
}

void TNotifierItem::NotifyScanQueue(int32_t index, int32_t total) {
  // scan lives on this stack frame, so handlers may read it only while they run.
  TScanFileQueue scan{index, total};
  const std::vector<TNotifyEvent> handlers = FPointers;
  for (const TNotifyEvent& h : handlers)
    if (h) h(&scan);
  const std::vector<TNotifierWndHandle> windows = FWndHandles;
  for (const TNotifierWndHandle& w : windows)
    platform::PostMessage(w.Handle, static_cast<uint32_t>(w.Msg), index, total);
}

// A key already present returns its existing item, so keys stay unique. Items are held by
// unique_ptr, so a returned reference stays valid as FItems grows.
TNotifierItem& TNotifier::Add(std::string_view key) {
  if (TNotifierItem* item = Find(key)) return *item;
  FItems.push_back(std::make_unique<TNotifierItem>(std::string(key)));
  return *FItems.back();
}

// Destroys the item; false when the pointer is not one of these items.
bool TNotifier::Delete(TNotifierItem* item) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    if (it->get() == item) {
      FItems.erase(it);
      return true;
    }
  }
  return false;
}

// Subscribers are removed but the items stay, so references handed out by Add remain valid.
void TNotifier::ClearAll() {
  for (auto& item : FItems) item->Clear();
}

TNotifierItem* TNotifier::Find(std::string_view key) const {
  for (const auto& item : FItems)
    if (item->Key() == key) return item.get();
  return nullptr;
}

bool TNotifier::HasListeners(std::string_view key) const {
  const TNotifierItem* item = Find(key);
  // Handlers and windows both count as listeners.
  return item && item->HandlerCount() + item->WindowCount() > 0;
}

void TNotifier::Notify(std::string_view key, void* param) {
  TNotifierItem* item = Find(key);
  if (!item) return;
  try {
    item->Notify(param);
  } catch (...) {
    // A failing subscriber must never break the run that raised the event.
    if (OnHandlerError) OnHandlerError(key, CurrentExceptionText());
  }
}

void TNotifier::NotifyScanQueue(int32_t index, int32_t total) {
  if (TNotifierItem* item = Find(ScanFileQueueKey)) item->NotifyScanQueue(index, total);
}
