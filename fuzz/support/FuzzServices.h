// The fuzz targets' services object: see tests/support/ProcessServices.h.
#pragma once

#include "tests/support/ProcessServices.h"

inline void EnsureFuzzServices() { EnsureProcessServices(); }
