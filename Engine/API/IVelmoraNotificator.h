// The process-wide broadcast point keyed by a 32-bit notification id: listeners register
// for an id; OnID(id, object) reaches every listener of that id, synchronously, on the
// caller's thread. The notificator is itself a listener, so one can be registered with
// another.
#pragma once

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

class IVelmoraMobileNotificatorListener : public CInherits0 {
 public:
  virtual int OnID(unsigned int id, IVelmoraObject* object) = 0;
};

class IVelmoraMobileNotificator
    : public CInherits1<IVelmoraMobileNotificatorListener, CVIDTemplate<GID_IVelmoraMobileNotificatorListener>> {
 public:
  // The same listener may be added twice and is then called twice.
  virtual int AddListener(unsigned int id, IVelmoraMobileNotificatorListener* listener) = 0;
  // Removes every registration of the listener for the id.
  virtual int RemoveListener(unsigned int id, IVelmoraMobileNotificatorListener* listener) = 0;
};
