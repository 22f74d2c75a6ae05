// CMobilePreviewInvalids: the repaint queue of the channel previews, one per preview
// manager (MobilePreviewManager.h). Preview renderers on their decoding threads queue the
// item whose picture changed (AddInvalid); the queue sends one update event (440) to the
// application's event dispatcher, and the manager, on the main thread, collects the
// queued items (DownloadInvalids) and publishes their pictures.
//
// Coalescing: an item is queued once however many frames it draws before the collection.
// While an event is out (sent and not yet collected) no other is sent; after a
// collection the next AddInvalid sends one as soon as more than the update interval has
// passed since the last one (at once with the default interval 0). An event is only
// "out" when a dispatcher was there to receive it.
//
// Locking: one recursive mutex over the fields; the dispatcher is called after it is let
// go, so a dispatcher that delivers at once (on the calling thread) may collect.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Common/VelmoraImplements.h"

class CMobilePreviewItem;
typedef Var<CMobilePreviewItem> VMobilePreviewItem;

class CMobilePreviewInvalids : public CImplements1<IVelmoraObject, CVIDTemplate<GID_IVelmoraObject>, CVelmoraObject> {
 public:
  CMobilePreviewInvalids();
  ~CMobilePreviewInvalids() override;

  // Least time between two update events, in milliseconds (0: none).
  void SetUpdateInterval(int ms);
  // Where update events go (null: nowhere); forgets the queued items.
  void SetEventDispatcher(IVelmoraEventReceiver* dispatcher);
  // Queues item (once) and sends an update event when one is due.
  void AddInvalid(CMobilePreviewItem* item);
  // Appends the queued items in order to out (when given), empties the queue and lets
  // the next AddInvalid send an event again.
  void DownloadInvalids(std::vector<VMobilePreviewItem>* out);

 private:
  VVelmoraEventReceiver m_dispatcher;
  VVelmoraMediaEventFactory m_events;
  std::vector<VMobilePreviewItem> m_pending;
  bool m_posted = false;
  int64_t m_lastPost = 0;
  int64_t m_interval = 0;  // 100-ns units
};
typedef Var<CMobilePreviewInvalids> VMobilePreviewInvalids;
