// A live clone of one stored style of a skin a benchmark writes for itself (a scratch
// file, loaded by the skin settings as a player loads its skin); null when it does not
// load. Main thread, after EnsureBenchServices.
#pragma once

#include <fstream>
#include <string>

#include "Engine/API/IVelmoraMobileSkin.h"
#include "bench/support/BenchFiles.h"

inline VVelmoraMobileStyle BenchSkinStyle(const std::string& fileName, const std::string& xml, const char16_t* style) {
  const std::string file = velmora::bench::BenchScratchFile(fileName);
  {
    std::ofstream out(file);
    out << xml;
  }
  VVelmoraMobileSkinSettings settings(VelmoraCreate);
  VVelmoraMobilePlayerSettings player(VelmoraCreate);
  VVelmoraMobileSkin skin = settings ? settings->LoadSkin(UStrFromUtf8(file.c_str()), player, nullptr, nullptr, nullptr,
                                                          nullptr, nullptr, nullptr, nullptr)
                                     : VVelmoraMobileSkin();
  VVelmoraMobileStyle prototype = skin ? skin->GetStyle(style) : VVelmoraMobileStyle();
  return prototype ? prototype->CloneStyle() : VVelmoraMobileStyle();
}
