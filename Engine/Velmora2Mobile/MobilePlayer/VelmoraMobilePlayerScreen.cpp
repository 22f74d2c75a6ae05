// The stand-alone player's screen: the host's canvas and rectangle, painting, the video
// area inside the skin's "mainVideo" glyph, pushing it to the controller, pointer input
// (double clicks, full-screen idleness) and the root glyph's requests.
#include "Engine/API/IVelmoraMobileDialog.h"
#include "Engine/Velmora2Mobile/MobilePlayer/VelmoraMobilePlayer.h"

namespace {

// The head of the shell's context record: its first field is the main window.
struct SContextHead {
  IVelmoraMobileWindowMac* mainWindow;
};

IVelmoraMobileWindowMac* HostWindow() {
  SVelmoraContext* context = g_pGlobal ? g_pGlobal->GetContext() : nullptr;
  return context ? reinterpret_cast<SContextHead*>(context)->mainWindow : nullptr;
}

int64_t GlobalTime() { return g_pGlobal ? g_pGlobal->GetGlobalTime() : 0; }

// One object behind both facets (their counters are shared).
bool Same(IVelmoraMobileGlyph* a, IVelmoraMobileStyle* b) {
  return a && b && a->VelmoraCounter() == b->VelmoraCounter();
}

}  // namespace

int CVelmoraMobilePlayer::InitScreenRect(IVelmoraCanvas* canvas, const SRect& r, bool a, bool b, bool c) {
  CAutoLock lock(m_mutex);
  // 1.
  m_pCanvas = canvas;
  const bool changed = r.left != m_rcScreen.left || r.top != m_rcScreen.top || r.right != m_rcScreen.right ||
                       r.bottom != m_rcScreen.bottom;
  m_rcScreen = r;
  m_aScreenFlags[0] = a;
  m_aScreenFlags[1] = b;
  m_aScreenFlags[2] = c;
  // 2. to 5.
  if (m_pRootGlyph) m_pRootGlyph->SetPosition(r, false);
  m_cPush.pending = m_tVideoInit.picture;
  if (changed) UpdateProperties();
  UpdateRenderer();
  return 0;
}

void CVelmoraMobilePlayer::UpdateVideoArea() {
  VVelmoraMobileGlyph video = m_pRootGlyph ? m_pRootGlyph->FindGlyph(UStr(u"mainVideo"), true) : VVelmoraMobileGlyph();
  auto translator = video ? decltype(m_pRootTranslator)::Query(video.Object()) : decltype(m_pRootTranslator)();
  if (!translator) {
    m_rcVideoExclude = SRect{};
    return;
  }
  const SRect v = video->GetPosition();
  m_tVideoInit.window = HostWindow();
  m_tVideoInit.video = v;
  m_tVideoInit.picture = velmora::PlayerPictureRect(v, GetValue(u"zoom.position"));
  m_tVideoInit.object.Release();
  m_tVideoInit.rotation = 0;
  m_tVideoInit.background = 0xFF000000u;
  m_rcVideoExclude = v;
  translator->SetDelegate(m_pPlay ? static_cast<IVelmoraMediaInteractivity*>(m_pPlay.get()) : nullptr);
  m_tVideoInit.rotation =
      velmora::PlayerRotation(v, m_ePlayerState == eVelmoraMobilePlayerStateFullscreen, m_ePlayerType);
  m_tVideoInit.osd = m_tVideoInit.rotation;
  m_cPush.pending = v;
}

void CVelmoraMobilePlayer::UpdateRenderer() {
  SRect redraw;
  SVideoRendererHWNDInit init;
  switch (m_cPush.Take(ControllerState(), &m_tVideoInit, &redraw, &init)) {
    case velmora::CPlayerVideoPush::kNothing: break;
    case velmora::CPlayerVideoPush::kReDraw:
      if (m_pPlay) m_pPlay->ReDraw(redraw);
      break;
    case velmora::CPlayerVideoPush::kInit:
      if (m_pPlay) static_cast<IVelmoraVideoRendererHWNDInit*>(m_pPlay.get())->Init(&init);
      break;
  }
}

int CVelmoraMobilePlayer::UpdateRects() {
  if (!m_pRootTranslator) return -1;
  m_pRootTranslator->UpdateRects();
  if (m_iPlaybackState == eVelmoraMobilePlaybackPaused || m_iPlaybackState == eVelmoraMobilePlaybackPlaying) {
    UpdateRenderer();
    // The OSD host lays out and moves its panels on (fades, timeouts) only when asked:
    // without this the panels a file's opening shows would stay over the picture.
    if (VVelmoraComplexOSDFilter osd = m_pOSDFilter ? VVelmoraComplexOSDFilter::Query(m_pOSDFilter.Object())
                                                    : VVelmoraComplexOSDFilter())
      osd->UpdateRects();
  }
  return 0;
}

int CVelmoraMobilePlayer::Paint(const SRect& dirty, const SPoint& origin, SRect* exclude) {
  CAutoLock lock(m_mutex);
  if (!m_pCanvas || !m_pRootGlyph) return 0;
  m_cPush.pending = velmora::PlayerPendingRedraw(m_cPush.pending, dirty, m_rcVideoExclude);
  m_pRootGlyph->OnPaint(m_pCanvas, origin, &dirty);
  if (exclude) *exclude = m_rcVideoExclude;
  return 0;
}

int CVelmoraMobilePlayer::OnAction(SPoint point, SInterAction action) {
  CAutoLock lock(m_mutex);
  int answer = 0;
  if (m_pRootGlyph) {
    answer = m_pRootGlyph->OnAction(point, action);
    if (action.kind == kGlyphActionPress) {
      VVelmoraMobileGlyph g = m_pRootGlyph->GetGlyphAt(point);
      VVelmoraMobileDialog dialog = VVelmoraMobileDialog::Query(m_pRootGlyph.Object());
      const int64_t interval = dialog ? dialog->GetDoubleClickTime() : velmora::kPlayerDoubleClickMs;
      // The glyph is compared by identity only; the Var keeps it alive for the compare.
      if (m_cDoubleClick.Press(GlobalTime(), point, g ? static_cast<const void*>(g->VelmoraCounter()) : nullptr,
                               interval))
        m_pRootGlyph->OnAction(point, SInterAction(kGlyphActionDoubleClick, action.button));
    }
  }
  if (m_ePlayerState == eVelmoraMobilePlayerStateFullscreen)
    answer = m_cActivity.Answer(action, point, GlobalTime(), answer);
  return answer;
}

// ---- Requests of the root glyph ----

int CVelmoraMobilePlayer::Invalidate(IVelmoraMobileGlyph* glyph, const SRect* area) {
  if (!Same(glyph, m_pRootGlyph.get())) return 0;
  const SRect r = area ? *area : m_pRootGlyph->GetPosition();
  if (VVelmoraMobilePlayerCallback callback = Callback()) callback->InvalidateRect(r, true);
  return 0;
}

int CVelmoraMobilePlayer::InvalidateNoPaint(IVelmoraMobileGlyph* glyph, const SRect& area) {
  if (!Same(glyph, m_pRootGlyph.get())) return 0;
  if (VVelmoraMobilePlayerCallback callback = Callback()) callback->InvalidateRect(area, false);
  return 0;
}

int CVelmoraMobilePlayer::MoveRect(IVelmoraMobileGlyph* glyph, const SRect& source, const SPoint& destination) {
  if (!Same(glyph, m_pRootGlyph.get())) return -1;
  // Without a callback (before Start) nothing can move.
  VVelmoraMobilePlayerCallback callback = Callback();
  return callback ? callback->MoveRect(source, destination) : -1;
}

int CVelmoraMobilePlayer::Update(IVelmoraMobileGlyph* glyph) {
  if (Same(glyph, m_pRootGlyph.get())) UpdateRects();
  return 0;
}
