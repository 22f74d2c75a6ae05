// A recursive lock handed out through an interface pointer (IVelmoraCriticalSection,
// id 14). Enter may be called again by the thread that holds the lock; each Enter needs
// one Leave.
//
// CVelmoraCriticalSectionLite is embedded in another object (or lives on the stack): its
// Suicide does nothing, so counting references on it never destroys it.
// CVelmoraCriticalSection is the counted form that creation by id 14 returns; it lives in
// services memory and is destroyed when its last reference goes.
#pragma once

#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/VelmoraObjectBase.h"

class CVelmoraCriticalSectionLite : public IVelmoraCriticalSection, public CCriticalSection {
 public:
  CVelmoraCriticalSectionLite() { VelmoraBindCounter(&m_liteCounter); }
  virtual ~CVelmoraCriticalSectionLite() = default;

  void Suicide() override {}
  IVelmoraObject* QueryInterfaceID(unsigned int id) override;
  int Enter() override;
  int Leave() override;

 private:
  TRefCounter m_liteCounter;
};

class CVelmoraCriticalSection : public CVelmoraCriticalSectionLite {
 public:
  CVelmoraCriticalSection();
  ~CVelmoraCriticalSection() override;

  // Destroys the object and returns its services memory.
  void Suicide() override;

  // A new counted critical section in services memory (count 0), or null.
  static CVelmoraCriticalSection* Create();
  // The same as its root sub-object (the registry's factory form).
  static IVelmoraObject* CreateObject() { return Create(); }

 private:
  TRefCounter m_counter;
  Var<IVelmoraServices, CVIDTemplate<GID_IVelmoraServices>> m_services;
};
