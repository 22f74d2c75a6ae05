// The playback page's channel information, logo strip and preview.
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Playback.h"

void CVelmoraTV_Playback::UpdateProperties_CurrChannel() {}

// The play button is live while the OSD shows another channel than the one playing.
void CVelmoraTV_Playback::UpdateProperties_CurrChannelButtons() {
  if (!m_pCommon) return;
  VSmartTArray<VVelmoraMobileBrowserItem> list = ChannelList();
  m_pCommon->EnableItem(u"button-play.disabled", IndexOf(list, u"locationID2") != IndexOf(list, velmora::tv::kPlaybackID));
}

void CVelmoraTV_Playback::CenterBrowser() {}

void CVelmoraTV_Playback::StartPreload(bool) {}
