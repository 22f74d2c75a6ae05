// The engine clock as the light timers and statistics read it: GetGlobalTime of the
// services object in g_pGlobal (100-ns units; 0 while there is no services object or
// no global timer).
//
// Tests that need a clock they can step install their own source with
// SetGlobalTimeSourceForTests (null restores the services object). Install it before
// the code under test runs and remove it after; any thread may read the clock.
#pragma once

#include <cstdint>

int64_t VelmoraGlobalTime();

using VelmoraTimeSource = int64_t (*)();
void SetGlobalTimeSourceForTests(VelmoraTimeSource source);
