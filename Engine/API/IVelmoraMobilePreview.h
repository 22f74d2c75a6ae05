// Channel previews: small live pictures of TV channels that the skin shows in its lists
// and matrices. The TV application owns one preview manager; its pages ask it for preview
// items and start each with a channel's URL and the skin property that shows the picture.
//
//   IVelmoraMobilePreviewManager (675, module "MobilePreviewManager"): makes and removes
//     the items and, on the application's main thread, turns the update event (440,
//     IVelmoraMediaEvent_UpdatePreviewItems) into new pictures. It is an event receiver:
//     the application passes every event it receives on its main thread to SendEvent,
//     which answers 1 for events that are not its own. SetEventDispatcher: where the
//     update events are sent (the application's delivery to the main thread; null
//     detaches). SetUpdateInterval: the least time between two update events in
//     milliseconds (0, the default: none).
//   IVelmoraMobilePreviewItem (676): one channel's preview. Start(url, glyph, property
//     name, property bank, light decoding) plays the URL in a chain of its own and
//     publishes each new picture (an IVelmoraDIB) as the property; the glyph is not used.
//     Light decoding asks the decoders and the server for less work. PreStop winds the
//     chain down without waiting (several previews can be wound down before each is
//     stopped); Stop takes the chain apart. IsRunning: between Start and Stop.
//   IVelmoraMobilePreviewItemInfo (1142): the application's answer to whether the skin is
//     animating: IsAnimation(ms, unused) is true while an animation ran within the last
//     ms milliseconds (10 when ms is not above 0). Previews skip frames while it is true.
//
// Results: 0 or more success, negative failure.
#pragma once

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraMobileProperties.h"
#include "Engine/API/VelmoraString.h"

class IVelmoraMobileGlyph;

class IVelmoraMobilePreviewItemInfo : public CInherits0 {
 public:
  virtual bool IsAnimation(int ms, int unused) = 0;
};
typedef Var<IVelmoraMobilePreviewItemInfo, CVIDTemplate<GID_IVelmoraMobilePreviewItemInfo>>
    VVelmoraMobilePreviewItemInfo;

class IVelmoraMobilePreviewItem : public CInherits0 {
 public:
  // Set before Start, which hands it on to the item's renderer.
  virtual int SetItemInfo(IVelmoraMobilePreviewItemInfo* info) = 0;
  virtual int Start(IUString* url, IVelmoraMobileGlyph* glyph, IUString* property, IVelmoraMobilePropertyBank* bank,
                    bool lightDecoding) = 0;
  virtual int Stop() = 0;
  virtual int PreStop() = 0;
  virtual bool IsRunning() = 0;
};
typedef Var<IVelmoraMobilePreviewItem, CVIDTemplate<GID_IVelmoraMobilePreviewItem>> VVelmoraMobilePreviewItem;

class IVelmoraMobilePreviewManager
    : public CInherits1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> {
 public:
  virtual int SetEventDispatcher(IVelmoraEventReceiver* dispatcher) = 0;
  virtual int SetUpdateInterval(int ms) = 0;
  virtual VVelmoraMobilePreviewItem CreatePreviewItem() = 0;
  // Stops the item and forgets it; null is ignored. 0.
  virtual int RemovePreviewItem(IVelmoraMobilePreviewItem* item) = 0;
};
typedef Var<IVelmoraMobilePreviewManager, CVIDTemplate<GID_IVelmoraMobilePreviewManager>>
    VVelmoraMobilePreviewManager;
