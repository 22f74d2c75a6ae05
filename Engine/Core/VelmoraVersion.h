// CVelmoraVersion: what build of the application is running (module "VelmoraVersion",
// id 684, shared). The build constants (VelmoraVersionInfo.h) become numbers and strings
// on the first call of any query, once, under the object's lock; the strings handed out
// are new references to the stored ones.
//
// CVelmoraRandom: the engine's small generator (module "VelmoraRandom", id 756, shared):
// predictable, for multipart boundaries only, never for anything secret. Call Randomize
// before the first number. Every step holds the object's lock, so one generator may
// serve several threads.
#pragma once

#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Core/VelmoraRandomCore.h"

class CVelmoraVersion
    : public CImplements2<IVelmoraVersion, CVIDTemplate<GID_IVelmoraVersion>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  int GetA() override;
  int GetB() override;
  int GetC() override;
  int GetBuild() override;
  int GetLast() override;
  VUString ToString() override;
  int64_t GetBuildTime() override;
  VUString GetBuildStr() override;
  VUString GetAppName() override;
  VUString GetTestState() override;

  const char* GetModuleName() override { return "VelmoraVersion"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraVersion; }
  int GetModuleHeaping() override { return 2; }

  // True once the record was filled (for tests).
  bool IsFilled() {
    CAutoLock lock(m_mutex);
    return m_filled;
  }

 private:
  void Fill();

  VUString m_text, m_buildDate, m_appName, m_stage;
  int m_a = 0, m_b = 0, m_c = 0, m_build = 0, m_last = 0;
  int64_t m_buildTime = 0;
  bool m_filled = false;
};

class CVelmoraRandom
    : public CImplements2<IVelmoraRandom, CVIDTemplate<GID_IVelmoraRandom>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  void Randomize() override;
  int Rand() override;
  int RandInt(int n) override;
  float RandFloat() override;
  VUString RandString(int count, IUString* alphabet) override;

  const char* GetModuleName() override { return "VelmoraRandom"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraRandom; }
  int GetModuleHeaping() override { return 2; }

  // Sets the state directly (for tests).
  void Seed(uint32_t state) {
    CAutoLock lock(m_mutex);
    m_generator.Seed(state);
  }

 private:
  velmora::CRandomLCG m_generator;
};
