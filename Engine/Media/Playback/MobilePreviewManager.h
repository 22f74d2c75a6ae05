// CMobilePreviewManager (module "MobilePreviewManager", id 675): the TV application's one
// preview manager. It makes the preview items (MobilePreviewItem.h) over its repaint
// queue (MobilePreviewInvalids.h) and keeps them until they are removed; on the update
// event (440), which the queue sends through the application's dispatcher, it collects
// the queued items and has each publish its newest picture (UpdatePicture), once per
// item however many frames it drew.
//
// SendEvent: 1 for any other event (nothing touched), 0 for the update event.
// RemovePreviewItem stops the item at once; a repaint it had queued still reaches it at
// the next update event, where it publishes nothing. The destructor stops every item
// still held and empties the queue.
//
// Threads: made, used and released on the application's main thread; it has no lock of
// its own. The queue locks itself, so renderers on decoding threads queue repaints while
// the main thread collects them.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraMobilePreview.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Playback/MobilePreviewInvalids.h"

class CMobilePreviewManager
    : public CImplements2<IVelmoraMobilePreviewManager, CVIDTemplate<GID_IVelmoraMobilePreviewManager>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CMobilePreviewManager();
  ~CMobilePreviewManager() override;

  int SendEvent(IVelmoraEvent* e) override;
  int SetEventDispatcher(IVelmoraEventReceiver* dispatcher) override;
  int SetUpdateInterval(int ms) override;
  VVelmoraMobilePreviewItem CreatePreviewItem() override;
  int RemovePreviewItem(IVelmoraMobilePreviewItem* item) override;

  const char* GetModuleName() override { return "MobilePreviewManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobilePreviewManager; }

 private:
  VMobilePreviewInvalids m_queue;
  std::vector<VMobilePreviewItem> m_items;   // made and not yet removed, in creation order
  std::vector<VMobilePreviewItem> m_update;  // scratch list of one update
};
