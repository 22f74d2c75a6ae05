// CVelmoraMediaXSeeking: the X container's two-level index (IVelmoraMediaXSeeking, id 222,
// module "VelmoraMediaXSeeking"). The contract, results and lookup rules are in
// Engine/API/IVelmoraMediaXSeeking.h. A splitter creates one by id and fills it from the
// SUPERINDEX of the header phase and the INDEX chunks it meets; a streaming client reaches
// it through the splitter and loads missing INDEX chunks by byte range.
//
// Owns copies of the entries (at most kXMaxIndexChunkSize / 16 per chunk). Every operation
// holds the object's recursive lock; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMediaXSeeking.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/XContainer/XFormat.h"

class CVelmoraMediaXSeeking
    : public CImplements2<IVelmoraMediaXSeeking, CVIDTemplate<GID_IVelmoraMediaXSeeking>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraMediaXSeeking() = default;
  ~CVelmoraMediaXSeeking() override = default;

  int64_t GetTimeDuration() override;
  void SetHintTimeDuration(int64_t duration) override;
  int64_t GetHintTimeDuration() override;
  int Init(const void* chunk, int bytes) override;
  int LoadIndex(const void* chunk, int bytes) override;
  int Seek(int64_t time, int mode, int64_t* offset, int* value, int64_t* foundTime) override;
  void Clear() override;

  const char* GetModuleName() override { return "VelmoraMediaXSeeking"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaXSeeking; }

 private:
  void ClearLocked();

  std::vector<SXIndexEntry> m_super;
  std::vector<std::vector<SXIndexEntry>> m_sub;  // one per super entry
  std::vector<bool> m_loaded;                    // one per super entry
  int64_t m_duration = -1;
  int64_t m_hintDuration = -1;
};
