// The process-wide pointer to the services object.
//
// Set once by the process entry (or a test fixture) with SetGlobalPointer before any
// engine object is created and before any other thread exists; read everywhere without
// locking. Every engine object allocates and frees its memory through it.
#pragma once

class IVelmoraServices;

extern IVelmoraServices* g_pGlobal;

// Stores the services object (its IVelmoraServices sub-object) in g_pGlobal; null clears it.
void SetGlobalPointer(void* services);
