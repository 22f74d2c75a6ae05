// CVelmoraTV_Channels: the channel model behind a channel list (mode 5) or the
// video-on-demand catalog (mode 6). The application owns two; pages are given one and
// hand it back to the application's services. So far only the object and its mode: the
// lists, requests and item building come with the channel model itself (W5-31).
#pragma once

#include "Engine/Common/VelmoraImplements.h"

class CVelmoraTV_Channels
    : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CVelmoraObject> {
 public:
  static constexpr int kModeTV = 5;
  static constexpr int kModeVOD = 6;

  explicit CVelmoraTV_Channels(int mode = kModeTV) : m_iMode(mode) {}
  int GetMode() const { return m_iMode; }

 private:
  int m_iMode;
};
