// The glyph service hub of a skinned window (module "ControlServices", 1130; contract in
// Engine/API/IVelmoraMobileGlyphServices.h). One list of callbacks per service id, in
// registration order; ids, once seen, stay for the hub's life. The global callback (the
// application) hears of an id's first registration and of its last removal.
//
// Locking: every operation holds the hub's recursive mutex for its whole body; Call runs
// the callbacks with it held, over a copy of the list taken when the call began, so a
// callback may register or unregister (itself or others) during the call. A callback
// must not wait for another thread that needs the hub. SendEvent reads the delegate
// under the mutex and calls it after letting go.
//
// The hub holds counted references to its callbacks, its delegate and its global
// callback; destroying it releases them without telling anybody.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraMobileGlyphServices.h"
#include "Engine/Common/VelmoraImplements.h"

class CControlServices
    : public CImplements2<IVelmoraMobileGlyphServices, CVIDTemplate<GID_IVelmoraMobileGlyphServices>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override;
  int SetCallback(IVelmoraMobileGlyphServicesCallbackGlobal* callback) override;
  int RegisterCallback(IVelmoraMobileGlyphServicesCallback* callback, EVelmoraMobileGlyphService id) override;
  int UnregisterCallback(IVelmoraMobileGlyphServicesCallback* callback, EVelmoraMobileGlyphService id) override;
  int CheckCallback(IVelmoraMobileGlyphServicesCallback* callback, EVelmoraMobileGlyphService id) override;
  int UnregisterAll() override;
  int Call(EVelmoraMobileGlyphService id) override;
  int SetEventDelegate(IVelmoraEventReceiver* receiver) override;
  int Aquire(IVelmoraMobileGlyphServices* other) override;

  const char* GetModuleName() override { return "ControlServices"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileGlyphServices; }

  // The callbacks of an id at this moment, in order (for Aquire and tests).
  std::vector<VVelmoraMobileGlyphServicesCallback> Callbacks(EVelmoraMobileGlyphService id);
  // The ids seen so far, in the order they were first registered.
  std::vector<EVelmoraMobileGlyphService> Ids();

 private:
  typedef std::vector<VVelmoraMobileGlyphServicesCallback> TList;
  // The list of the id, or null when the id was never registered.
  TList* ListOf(EVelmoraMobileGlyphService id);

  std::vector<EVelmoraMobileGlyphService> m_ids;
  std::vector<TList> m_lists;
  VVelmoraEventReceiver m_delegate;
  VVelmoraMobileGlyphServicesCallbackGlobal m_global;
};
