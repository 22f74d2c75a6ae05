// What nearly every test source includes, parsed once per build tree and shared by the
// test programs as a precompiled header (tests/CMakeLists.txt). Only headers that every
// test may see: no platform headers that define macros (X11, SDL), nothing a test would
// configure with a macro of its own first.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraText.h"
#include "tests/support/ServicesFixture.h"
