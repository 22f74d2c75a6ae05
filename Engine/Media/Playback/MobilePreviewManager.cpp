/*
 * Owns the preview items and connects them to the repaint queue they share. Renderers fill the
 * queue, the queue's event comes back through SendEvent, and each collected item then publishes
 * its picture. The item list has no lock, so calls must stay on one thread.
 */
#include "Engine/Media/Playback/MobilePreviewManager.h"

#include <algorithm>
#include <utility>

#include "Engine/Media/Playback/MobilePreviewItem.h"

CMobilePreviewManager::CMobilePreviewManager() : m_queue(VelmoraNew<CMobilePreviewInvalids>()) {}

CMobilePreviewManager::~CMobilePreviewManager() {
  std::vector<VMobilePreviewItem> items;
  items.swap(m_items);
  // A started item is also held by its own renderer, so releasing the list alone would not destroy
  // it; Stop breaks that hold.
  for (auto& item : items) item->Stop();
  if (m_queue) m_queue->DownloadInvalids(nullptr);
}

int CMobilePreviewManager::SendEvent(IVelmoraEvent* e) {
  if (!e || !e->QueryInterfaceID(GID_IVelmoraMediaEvent_UpdatePreviewItems)) return 1;
  if (m_queue) m_queue->DownloadInvalids(&m_update);
  // The loop walks a local list, so an update event arriving from within UpdatePicture cannot
  // change it underway.
  std::vector<VMobilePreviewItem> update;
  update.swap(m_update);
  for (auto& item : update) item->UpdatePicture();
  return 0;
}

int CMobilePreviewManager::SetEventDispatcher(IVelmoraEventReceiver* dispatcher) {
  if (m_queue) m_queue->SetEventDispatcher(dispatcher);
  return 0;
}

int CMobilePreviewManager::SetUpdateInterval(int ms) {
  if (m_queue) m_queue->SetUpdateInterval(ms);
  return 0;
}

VVelmoraMobilePreviewItem CMobilePreviewManager::CreatePreviewItem() {
  if (!m_queue) return nullptr;
  VMobilePreviewItem item = VelmoraNew<CMobilePreviewItem>(m_queue.get());
  if (!item) return nullptr;
  m_items.push_back(item);
  return static_cast<IVelmoraMobilePreviewItem*>(item.get());
}

int CMobilePreviewManager::RemovePreviewItem(IVelmoraMobilePreviewItem* item) {
  if (!item) return 0;
  auto it = std::find_if(m_items.begin(), m_items.end(), [item](const VMobilePreviewItem& held) {
    return static_cast<IVelmoraMobilePreviewItem*>(held.get()) == item;
  });
  // An item that is not in the list is stopped all the same.
  item->Stop();
  if (it != m_items.end()) {
    VMobilePreviewItem removed = std::move(*it);
    m_items.erase(it);
  }
  return 0;
}
