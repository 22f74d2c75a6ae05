// KeepGLDriversLoadedForLeakChecks: called first thing by a program's main.
//
// Mesa keeps allocations for the life of the process (its fixed-function program caches
// among them); when SDL unloads the GL driver at the end, the leak checker finds them in a
// library no longer mapped and names their frames after whichever library now lies
// nearest, so that no suppression of the driver matches them. Sanitizer builds keep the
// drivers loaded to the end, so that those allocations carry the driver's name and the
// report shows only the program's own leaks. Other builds do nothing.
#pragma once

#include <dlfcn.h>

#include "Engine/Common/SanitizerBuild.h"

inline void KeepGLDriversLoadedForLeakChecks() {
#if VELMORA_ASAN_BUILD
  for (const char* lib : {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
    dlopen(lib, RTLD_NOW | RTLD_NODELETE);
#endif
}
