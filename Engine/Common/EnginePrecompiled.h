// What most of the engine's sources include, parsed once per build tree and shared by
// the engine's libraries as a precompiled header (VELMORA_PCH, cmake/Velmora.cmake). Only
// headers that every source may see: no platform headers that define macros.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraString.h"
