// The stand-alone player's skin: loading it from the settings' candidate paths, keeping
// its root window and OSD style, and wiring the OSD filter and the smart resizer into the
// controller on every (re)load.
#include "Engine/Velmora2Mobile/MobilePlayer/VelmoraMobilePlayer.h"

namespace {

typedef Var<IVelmoraMobileSkinSettings, CVIDTemplate<GID_IVelmoraMobileSkinSettings>> VSkinSettings;
typedef Var<IVelmoraMediaVGADecider, CVIDTemplate<GID_IVelmoraMediaVGADecider>> VVGADecider;

// The smart resizer's scenario for a player type.
int ScenarioOf(int type) {
  // Types without a case of their own, negative values included, get scenario 2; type 3, for
  // example, gives 5 and type 7 gives 2.
  switch (type) {
    case 0: return 3;
    case 4: return 0;
    case 3: return 5;
    default: return 2;
  }
}

}  // namespace

// Answers 0 when one of the paths gave a skin, else -1. The skin, root glyph and root translator
// are assigned just on success, so a failed call leaves whatever was loaded before; ReloadSkin
// releases them first to start from nothing.
int CVelmoraMobilePlayer::LoadSkin(VUString* error) {
  // 1.
  Log(u"Loading Skin...");
  if (g_pGlobal) g_pGlobal->ShowReleaseStatistics(nullptr);
  if (m_pRootGlyph) m_pRootGlyph->SetCallback(nullptr);

  // 2.
  VSkinSettings loader(VelmoraCreate);
  // Without settings the array is null, n below is 0 and the load ends with -1 without trying a
  // path.
  VSmartArray paths = m_pSettings ? m_pSettings->GetSkinPaths() : VSmartArray();

  // 3. The last failing path's message is the one kept.
  VVelmoraMobileSkin skin;
  VVelmoraEventReceiver receiver = Receiver();
  const int n = paths ? paths->Count() : 0;
  // The first path that yields a skin ends the loop: with three paths of which the second loads,
  // the third is not tried. Entries that are not strings are passed over without a message.
  for (int i = 0; i < n && !skin && loader; ++i) {
    VVelmoraObject o = paths->GetIndexed(i);
    IVelmoraObject* s = o ? o->QueryInterfaceID(GID_IUString) : nullptr;
    if (!s) continue;
    IUString* path = VelmoraFromObject<IUString>(s);
    VUString message = UStr(u"");
    skin = loader->LoadSkin(path, m_pSettings, &message, receiver, m_pGlyphServices, nullptr, nullptr, nullptr,
                            nullptr);
    // The text is handed out whether or not this path gave a skin, so a caller has to judge
    // success by the return value and not by an empty error.
    if (message && message->GetLength() > 0 && error) {
      std::u16string text(UView(message));
      text += u"\n";
      text += UView(path);
      *error = UFromView(text);
    }
  }

  // 4.
  int result = -1;
  if (skin) {
    m_pSkin = skin;
    VVelmoraObject root = skin->GetStyle();
    // Both root pointers are facets of the same style object. A skin without a root style still
    // counts as loaded, so a result of 0 does not promise a root glyph.
    m_pRootTranslator = root ? decltype(m_pRootTranslator)::Query(root.get()) : decltype(m_pRootTranslator)();
    m_pRootGlyph = root ? VVelmoraMobileStyle::Query(root.get()) : VVelmoraMobileStyle();
    if (m_pRootGlyph) m_pRootGlyph->ForcePropertyName(UStr(u"main"));
    result = 0;
  }

  // 5.
  if (m_pFileSystem) m_pFileSystem->CompressMemoryUsage();
  Log(u"Updading Properties..");

  // 6.
  if (m_pRootGlyph) {
    // After a failed load this can still be the earlier root, which gets back the callback that
    // step 1 took away.
    m_pRootGlyph->SetCallback(this);
    if (m_pPropertyManager) m_pPropertyManager->UpdateAll();
  }

  // 7.
  Log(u"Skin Loaded");
  if (g_pGlobal) g_pGlobal->ShowReleaseStatistics(nullptr);
  return result;
}

// Takes the old skin out of use before releasing it, loads again, then rebuilds the resizer and
// the OSD filter around the result. The rebuilding runs after a failed load too; the return value
// is LoadSkin's.
int CVelmoraMobilePlayer::ReloadSkin(VUString* error) {
  // 1.
  if (m_pOSDFilter) m_pOSDFilter->Cleanup();
  if (m_pSmartResizer) m_pSmartResizer->SetOSD(nullptr);
  if (m_pRootGlyph) m_pRootGlyph->SetCallback(nullptr);

  // 2.
  m_pRootGlyph.Release();
  m_pOSDStyle.Release();
  m_pSmartResizer.Release();
  m_pRootTranslator.Release();
  m_pSkin.Release();

  // 3. and 4.
  const int result = LoadSkin(error);
  // The skin was released above, so one found here comes from this load.
  if (m_pSkin) m_pOSDStyle = m_pSkin->GetStyle(u"fullscreen_osd");

  // 5.
  m_pSmartResizer = VVelmoraMediaSmartResizer(VelmoraCreate);
  if (m_pSmartResizer) m_pSmartResizer->SetScenario(ScenarioOf(m_ePlayerType));
  if (m_pPlay) m_pPlay->SetSmartResizer(m_pSmartResizer);

  // 6. Without an OSD style the controller keeps the OSD it had.
  if (m_pOSDStyle) {
    m_pOSDFilter.Release();
    m_pOSDFilter = VVelmoraMobileOSDFilter(VelmoraCreate);
    if (m_pOSDFilter) {
      m_pOSDFilter->SetOSDStyle(m_pOSDStyle);
      m_pOSDFilter->SetPropertyBank(static_cast<IVelmoraMobileGlyphCallback*>(this));
      // The queried facet is a temporary that lives until the call returns, which is why its raw
      // pointer can be passed here.
      m_pOSDFilter->SetVGADecider(m_pSmartResizer ? VVGADecider::Query(m_pSmartResizer.Object()).get() : nullptr);
      VVelmoraComplexOSDFilter complex = VVelmoraComplexOSDFilter::Query(m_pOSDFilter.Object());
      if (complex) complex->SetEventCallback(Receiver());
      // The picture-in-picture link: no such filter exists here, so the controller gets none.
      if (m_pPlay) {
        m_pPlay->SetPIP(nullptr);
        m_pPlay->SetOSD(complex);
      }
    }
  } else if (m_pOSDFilter) {
    // The controller may still hold this filter as its OSD, so the filter can outlive our
    // reference; its event callback is cut before we let go.
    if (VVelmoraComplexOSDFilter complex = VVelmoraComplexOSDFilter::Query(m_pOSDFilter.Object()))
      complex->SetEventCallback(nullptr);
    m_pOSDFilter.Release();
  }

  // 7.
  if (m_pSmartResizer)
    m_pSmartResizer->SetOSD(m_pOSDFilter ? VVelmoraComplexOSDFilter::Query(m_pOSDFilter.Object()).get() : nullptr);

  // 8.
  if (m_pRootTranslator) m_pRootTranslator->SetUpdateMode(true, nullptr, nullptr, nullptr);
  return result;
}

// The root is searched before the OSD style, so a name present in both gives the root's glyph.
VVelmoraMobileGlyph CVelmoraMobilePlayer::FindGlyph(IUString* name) {
  if (m_pRootGlyph)
    if (VVelmoraMobileGlyph g = m_pRootGlyph->FindGlyph(name, false)) return g;
  if (m_pOSDStyle)
    if (VVelmoraMobileGlyph g = m_pOSDStyle->FindGlyph(name, false)) return g;
  return VVelmoraMobileGlyph();
}

// ReloadSkin calls the same operation with null pictures on the new root, so a background has to
// be set again after a reload.
int CVelmoraMobilePlayer::SetBackground(IVelmoraDIB* picture, IVelmoraDIB* target) {
  if (!m_pRootTranslator) return -1;
  return m_pRootTranslator->SetUpdateMode(true, picture, target, m_pCanvas.get());
}

bool CVelmoraMobilePlayer::IsPopupMenu() { return m_pRootTranslator && m_pRootTranslator->IsPopupMenu(); }
