/*
 * Holds the services pointer, null until SetGlobalPointer stores one.
 */
#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"

IVelmoraServices* g_pGlobal = nullptr;

void SetGlobalPointer(void* services) { g_pGlobal = static_cast<IVelmoraServices*>(services); }
