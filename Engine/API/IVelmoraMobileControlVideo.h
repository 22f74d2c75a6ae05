// The video area of a skin (IVelmoraMobileControlVideo, 538): a picture-in-picture sink
// (IVelmoraMobilePIP, 539) that a second playback chain feeds with decoded frames. It
// draws each frame into the OSD image of the on-screen panel around it, at its own
// rectangle minus the panel's top-left (the delta).
//
//   IsPICActive: true while frames keep arriving (the last one less than 2 s ago, none
//     since a new segment counts as not active).
//   SetOSDImage: the panel's image the frames go into (null: none).
//   SetDelta: the panel picture's top-left in the area's coordinates; until it is set
//     (and again after the area moved) frames are counted but not drawn.
//
// Threads: the media operations come from the chain's thread, the rest from the
// user-interface thread; every operation holds the object's lock, also while it calls
// the OSD image. Results 0.
#pragma once

#include "Engine/API/IVelmoraMediaPlayback.h"
#include "Engine/API/IVelmoraOSD.h"
#include "Engine/Common/VelmoraGeometry.h"

class IVelmoraMobileControlVideo : public CInherits1<IVelmoraMobilePIP, CVIDTemplate<GID_IVelmoraMobilePIP>> {
 public:
  virtual bool IsPICActive() = 0;
  virtual int SetOSDImage(IVelmoraOSDImage* image) = 0;
  virtual int SetDelta(SPoint delta) = 0;
};
typedef Var<IVelmoraMobileControlVideo, CVIDTemplate<GID_IVelmoraMobileControlVideo>> VVelmoraMobileControlVideo;
