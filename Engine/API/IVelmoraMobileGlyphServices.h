// The glyph service hub of a skinned window (IVelmoraMobileGlyphServices, 1130): glyphs
// register for a service id when they need periodic or occasional calls; the application
// calls the hub with an id and every registered glyph's OnService runs. The hub tells the
// application (its global callback, 1131) when an id gets its first callback and when it
// loses its last one, so that timers run only while somebody needs them.
//
// The hub is the one glyph-side object with a lock (recursive); callbacks run on the
// caller's thread with it held, so a callback must not wait for another thread that needs
// the hub. Results are 0 unless said otherwise.
#pragma once

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

enum EVelmoraMobileGlyphService : int {
  kGlyphServiceAnimation = 0,  // animation tick, at most every 20 ms while needed
  kGlyphServiceSlowTick = 1,   // slow tick, right after the animation tick
  kGlyphServiceAfterUpdate = 2,  // once per update cycle, before posted properties flush
  kGlyphServiceScreenChange = 3,  // a new screen rectangle was set up
  kGlyphServiceMemoryRelease = 4,  // the application compresses its memory use
};

// What a glyph answers to a service call (every glyph: its 1132 facet).
class IVelmoraMobileGlyphServicesCallback : public CInherits0 {
 public:
  virtual void OnService(EVelmoraMobileGlyphService id) = 0;
};
typedef Var<IVelmoraMobileGlyphServicesCallback, CVIDTemplate<GID_IVelmoraMobileGlyphServicesCallback>>
    VVelmoraMobileGlyphServicesCallback;

// The application's side: told of an id's first registration and of its last removal.
class IVelmoraMobileGlyphServicesCallbackGlobal : public CInherits0 {
 public:
  virtual int RegisterCallback(EVelmoraMobileGlyphService id) = 0;
  virtual int UnregisterCallback(EVelmoraMobileGlyphService id) = 0;
};
typedef Var<IVelmoraMobileGlyphServicesCallbackGlobal, CVIDTemplate<GID_IVelmoraMobileGlyphServicesCallbackGlobal>>
    VVelmoraMobileGlyphServicesCallbackGlobal;

class IVelmoraMobileGlyphServices : public CInherits0 {
 public:
  // The event delegate's answer, -1 without one.
  virtual int SendEvent(IVelmoraEvent* e) = 0;
  virtual int SetCallback(IVelmoraMobileGlyphServicesCallbackGlobal* callback) = 0;
  // A repeated registration moves the callback to the end of the id's list.
  virtual int RegisterCallback(IVelmoraMobileGlyphServicesCallback* callback, EVelmoraMobileGlyphService id) = 0;
  virtual int UnregisterCallback(IVelmoraMobileGlyphServicesCallback* callback, EVelmoraMobileGlyphService id) = 0;
  // 0 when registered for the id, 1 when not (or the id was never registered).
  virtual int CheckCallback(IVelmoraMobileGlyphServicesCallback* callback, EVelmoraMobileGlyphService id) = 0;
  virtual int UnregisterAll() = 0;
  // Every callback of the id, in registration order, over the list as it was at the start.
  virtual int Call(EVelmoraMobileGlyphService id) = 0;
  virtual int SetEventDelegate(IVelmoraEventReceiver* receiver) = 0;
  // Registers here every registration of the other hub.
  virtual int Aquire(IVelmoraMobileGlyphServices* other) = 0;
};
typedef Var<IVelmoraMobileGlyphServices, CVIDTemplate<GID_IVelmoraMobileGlyphServices>> VVelmoraMobileGlyphServices;
