// CMobileGlyphUpdateDriver: the application's side of a window's glyph service hub and of
// its update cycle, for the applications to build their main loops on (and for tests).
//
// As the hub's global callback (IVelmoraMobileGlyphServicesCallbackGlobal, 1131) it keeps
// the two ticks running only while somebody needs them: the first registration for id 0
// marks the animation tick as needed and asks the host for continuous updates
// (StartDynamic), the last removal stops them (StopDynamic); id 1 does the same for the
// slow tick with StartDynamic2 and StopDynamic2; other ids are ignored.
//
// The application calls:
//   Tick()          in its update step: the hub's Call (0) and then Call (1), at most once
//                   per kTickInterval clock units while either tick is needed; true when
//                   it ticked.
//   EndCycle()      once per update cycle, after the actions: Call (2), then the bank's
//                   pending posts are set on the bank itself (UpdatePosts with its own bank
//                   facet), then the bank's "postProperties" is set (its value the same
//                   name), which flushes the glyphs' posted local values.
//   ScreenChanged() after a new screen rectangle is set up: Call (3).
//   ReleaseMemory() when the application compresses its memory use: Call (4).
//
// The clock is the engine clock (100-ns units) unless the owner gives another. The
// driver holds the hub and the bank counted and is the hub's global callback until
// Detach (or its end); the hub holds the driver counted while attached, so the owner
// calls Detach before letting both go. No lock: the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>

#include "Engine/API/IVelmoraMobileGlyphServices.h"
#include "Engine/API/IVelmoraMobileProperties.h"
#include "Engine/Common/VelmoraImplements.h"

class CMobileGlyphUpdateDriver
    : public CImplements1<IVelmoraMobileGlyphServicesCallbackGlobal,
                          CVIDTemplate<GID_IVelmoraMobileGlyphServicesCallbackGlobal>, CSimpleVelmoraObject> {
 public:
  // 20 ms in clock units.
  static constexpr int64_t kTickInterval = 200000;

  // What the driver asks of the window that hosts it.
  class IHost {
   public:
    virtual void StartDynamic() = 0;
    virtual void StopDynamic() = 0;
    virtual void StartDynamic2() = 0;
    virtual void StopDynamic2() = 0;

   protected:
    ~IHost() = default;
  };

  CMobileGlyphUpdateDriver() = default;
  ~CMobileGlyphUpdateDriver() override;

  // The hub (this driver becomes its global callback), the application's bank and the
  // host (not counted; it outlives the driver). Any may be null.
  void Attach(IVelmoraMobileGlyphServices* hub, IVelmoraMobilePropertyManager* bank, IHost* host);
  // Stops being the hub's global callback and lets hub and bank go.
  void Detach();
  void SetClock(std::function<int64_t()> clock) { m_clock = std::move(clock); }

  bool Tick();
  int EndCycle();
  int ScreenChanged();
  int ReleaseMemory();

  bool AnimationNeeded() const { return m_animation; }
  bool SlowTickNeeded() const { return m_slow; }

  int RegisterCallback(EVelmoraMobileGlyphService id) override;
  int UnregisterCallback(EVelmoraMobileGlyphService id) override;

 private:
  int64_t Now() const;

  VVelmoraMobileGlyphServices m_hub;
  VVelmoraMobilePropertyManager m_bank;
  IHost* m_host = nullptr;
  std::function<int64_t()> m_clock;
  bool m_animation = false;
  bool m_slow = false;
  bool m_ticked = false;
  int64_t m_lastTick = 0;
};
