// The notificator (CVelmoraMobileNotificator, id 770, a shared module): listeners per
// notification id, called in registration order.
//
// The lock guards the listener table only; it is never held while a listener runs, so a
// listener may add or remove listeners (also of the id being broadcast) or broadcast
// again. A broadcast calls the listeners registered when it began: one removed meanwhile
// is still called in that broadcast, and not in the next.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Engine/API/IVelmoraNotificator.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraMobileNotificator
    : public CImplements2<IVelmoraMobileNotificator, CVIDTemplate<GID_IVelmoraMobileNotificator>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  int OnID(unsigned int id, IVelmoraObject* object) override;
  int AddListener(unsigned int id, IVelmoraMobileNotificatorListener* listener) override;
  int RemoveListener(unsigned int id, IVelmoraMobileNotificatorListener* listener) override;

  const char* GetModuleName() override { return "VelmoraMobileNotificator"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileNotificator; }
  int GetModuleHeaping() override { return 2; }

  // Number of ids with at least one listener (for tests).
  int GetIDCount();

 private:
  typedef Var<IVelmoraMobileNotificatorListener, CVIDTemplate<GID_IVelmoraMobileNotificatorListener>> VListener;
  std::map<uint32_t, std::vector<VListener>> m_listeners;
};
