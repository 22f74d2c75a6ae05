/*
 * Forwards the interface's Enter and Leave to the CCriticalSection base and builds the counted
 * form in services memory, where Suicide undoes what Create did.
 */
#include "Engine/VelmoraServices/VelmoraCriticalSection.h"

#include <new>

IVelmoraObject* CVelmoraCriticalSectionLite::QueryInterfaceID(unsigned int id) {
  if (id == GID_IVelmoraObject || id == GID_IVelmoraCriticalSection) return this;
  return nullptr;
}

int CVelmoraCriticalSectionLite::Enter() {
  CCriticalSection::Enter();
  return 0;
}

int CVelmoraCriticalSectionLite::Leave() {
  CCriticalSection::Leave();
  return 0;
}

CVelmoraCriticalSection::CVelmoraCriticalSection() : m_services(g_pGlobal) {
  VelmoraBindCounter(&m_counter);
}

CVelmoraCriticalSection::~CVelmoraCriticalSection() = default;

void CVelmoraCriticalSection::Suicide() {
  // Create uses placement new, so the destructor runs by hand before the memory goes back.
  this->~CVelmoraCriticalSection();
  VelmoraFreeMem(this);
}

CVelmoraCriticalSection* CVelmoraCriticalSection::Create() {
  if (!g_pGlobal) return nullptr;
  void* mem = g_pGlobal->AllocMemN(int(sizeof(CVelmoraCriticalSection)));
  return mem ? new (mem) CVelmoraCriticalSection() : nullptr;
}
