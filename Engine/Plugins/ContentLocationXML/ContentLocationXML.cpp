/*
 * Reads a catalog's XML tree into a list of location entries and answers questions about each
 * entry from the record it was made with. LoadTag goes through the root's children twice, first
 * for the location's own data and then for macros, views and entries; ReadEntry fills an
 * SNewElementParams and passes it to the virtual CreateNewElement, so that derived classes create
 * their own kind. Init stores such a record in the new object. Fields are shared under m_mutex,
 * and virtual calls and helper calls are mostly made after its release, since derived methods may
 * lock again.
 */
#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"

#include <algorithm>
#include <string_view>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Plugins/ContentLocationXML/XMLMacros.h"

namespace {

using velmora::locations::ExpandMacros;

// Reactions of an entry without a `buttons` element: play everywhere.
constexpr SXMLActionButtons kDefaultButtons{kButtonsPlay, kReactionPlay, kReactionPlay, kReactionPlay};

// Empty texts are absent.
VUString Present(VUString s) { return s && s.Length() > 0 ? s : VUString(); }

bool Is(IUString* s, std::u16string_view text) { return s && UView(s) == text; }

bool IsNamed(IVelmoraXMLTag* tag, std::u16string_view name) {
  VUString n = tag->GetName();
  return Is(n.get(), name);
}

// An empty attribute is treated as missing, so the fallbacks in ReadEntry apply to it too.
VUString Attr(IVelmoraXMLTag* tag, const char16_t* name) { return Present(tag->GetParameter(name)); }
VUString Text(IVelmoraXMLTag* tag) { return Present(tag->GetText()); }

// A boolean attribute: true only for the exact text "true"; the default when absent.
bool Flag(IVelmoraXMLTag* tag, const char16_t* name, bool byDefault) {
  VUString v = tag->GetParameter(name);
  return v ? Is(v.get(), u"true") : byDefault;
}

bool StartsWith(IUString* s, std::u16string_view prefix) {
  // A text shorter than the prefix is compared whole and does not match; null does not match
  // either.
  return s && UView(s).substr(0, prefix.size()) == prefix;
}
bool StartsWithAny(IUString* s, std::initializer_list<std::u16string_view> prefixes) {
  for (std::u16string_view p : prefixes)
    if (StartsWith(s, p)) return true;
  return false;
}

// Preview streams are asked for in the plain transport.
VUString RewritePreview(const VUString& url) {
  if (!StartsWith(url.get(), u"xttpo://")) return url;
  return UStr(u"xttpt://") + UFromView(UView(url.get()).substr(8));
}

// The comparison is exact, so a missing attribute, an unknown word or "Play" with a capital gives
// kReactionNone.
int32_t Reaction(IVelmoraXMLTag* tag, const char16_t* name) {
  VUString v = tag->GetParameter(name);
  if (Is(v.get(), u"enter")) return kReactionEnter;
  if (Is(v.get(), u"play")) return kReactionPlay;
  if (Is(v.get(), u"action")) return kReactionAction;
  return kReactionNone;
}

SLocationLayout ReadLayout(IVelmoraXMLTag* descriptor) {
  SLocationLayout l;
  VUString minWidth = descriptor->GetParameter(u"minWidth");
  // A missing minWidth is 0. Grouping and arranging are on unless the descriptor turns them off;
  // the separator alignment must be asked for.
  l.minWidth = minWidth ? CStringOperator::ToI32(minWidth.Text()) : 0;
  l.flags = (Flag(descriptor, u"alignGroup", true) ? kLocationAlignGroup : 0) |
            (Flag(descriptor, u"alignArrange", true) ? kLocationAlignArrange : 0) |
            (Flag(descriptor, u"alignSeparator", false) ? kLocationAlignSeparator : 0);
  return l;
}

// A `buttons` element without a name or named "open" sets the buttons and the hide flag;
// false for one with another name (ignored).
bool ReadButtons(IVelmoraXMLTag* tag, SXMLActionButtons* buttons, bool* hide) {
  VUString name = tag->GetParameter(u"name");
  // On false the outputs are untouched, so the buttons and hide flag set earlier remain.
  if (name && !Is(name.get(), u"open")) return false;
  // The flags are rebuilt rather than merged: lock is on by default, while play, info and children
  // need an explicit "true", even though an entry without this element can play.
  buttons->flags = (Flag(tag, u"lock", true) ? kButtonsLock : 0) | (Flag(tag, u"children", false) ? kButtonsChildren : 0) |
                   (Flag(tag, u"play", false) ? kButtonsPlay : 0) | (Flag(tag, u"info", false) ? kButtonsInfo : 0);
  buttons->playReaction = Reaction(tag, u"cPlay");
  buttons->infoReaction = Reaction(tag, u"cInfo");
  buttons->itemReaction = Reaction(tag, u"cItem");
  *hide = Flag(tag, u"hide", false);
  return true;
}

// The message of an element: the `message` of its last `info` child, replaced by that of
// the first `message` child of it whose `langid` is the current language's.
VUString Message(IVelmoraXMLTag* element, IUString* langId) {
  VUString message;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> e = element->TEnumerateTags();
  while (e && e->Next()) {
    IVelmoraXMLTag* info = e->GetCurrent();
    if (!info || !IsNamed(info, u"info")) continue;
    // Taken anew for each info child, so a later info without a message clears what an earlier one
    // gave.
    message = info->GetParameter(u"message");
    VVelmoraTypedEnumerator<VVelmoraXMLTag> m = info->TEnumerateTags();
    while (m && m->Next()) {
      IVelmoraXMLTag* local = m->GetCurrent();
      if (!local || !IsNamed(local, u"message")) continue;
      VUString lang = local->GetParameter(u"langid");
      if (!lang || !langId || UView(lang.get()) != UView(langId)) continue;
      VUString text = local->GetParameter(u"message");
      if (text) message = text;
      // The first child in the current language ends the search even when it has no message; the
      // info's own message then stands.
      break;
    }
  }
  return message;
}

// The stream URL choice of one `url` element for the entry being built.
void LoadURL(IVelmoraXMLTag* tag, ISmartBank* macros, IUString* id, VUString& url, VUString& preview,
             VUString& hqPreview) {
  VUString raw = tag->GetText();
  VUString text = raw ? Present(ExpandMacros(macros, raw.get(), id, true)) : VUString();
  VUString comment = tag->GetParameter(u"comment");
  if (Is(comment.get(), u"preview")) {
    preview = RewritePreview(text);
    // A plain preview fills the high-quality one while that is empty; an "hq-preview" element
    // replaces it whatever the order.
    if (!hqPreview) hqPreview = preview;
    return;
  }
  if (Is(comment.get(), u"hq-preview")) {
    hqPreview = RewritePreview(text);
    return;
  }
  // A missing text or a scheme outside this list leaves the earlier choice in place.
  if (!StartsWithAny(text.get(), {u"xttpt://", u"xttpo://", u"iphone://", u"iphonevod://"})) return;
  if (url && !StartsWithAny(url.get(), {u"iphoneo://", u"iphonet://", u"iphonevod://"}) &&
      StartsWith(text.get(), u"iphonevod://"))
    url = nullptr;
  if (url && !StartsWithAny(url.get(), {u"iphone://", u"iphonet://", u"iphoneo://"}) &&
      StartsWith(text.get(), u"iphone://"))
    url = nullptr;
  if (url && !StartsWithAny(url.get(), {u"xttpo://", u"iphone://", u"iphoneo://", u"iphonet://", u"iphonevod://"}) &&
      StartsWith(text.get(), u"xttpo://"))
    url = nullptr;
  // With equal schemes the first address stays, because url was not cleared.
  if (!url) url = text;
}

VUString Expand(ISmartBank* macros, const VUString& text, IUString* id) {
  // A text that expands to nothing becomes null, so callers need to test for absence alone.
  return text ? Present(ExpandMacros(macros, text.get(), id, true)) : VUString();
}

void Log(const VUString& line) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(line.get());
}

VVelmoraPictureEncoder JPEGEncoder() {
  // Several encoders may be registered under the interface, so the first eight indexes are tried
  // and the module name decides. Without a match the result is null and SetThumbnail stores no
  // file.
  for (int i = 0; i < 8; ++i) {
    VVelmoraPictureEncoder e(VelmoraCreate, i);
    if (!e) continue;
    IVelmoraObject* m = e.Object()->QueryInterfaceID(GID_IVelmoraModule);
    const char* name = m ? VelmoraFromObject<IVelmoraModule>(m)->GetModuleName() : nullptr;
    if (name && std::string_view(name) == "JPEGPictureEncoder") return e;
  }
  return VVelmoraPictureEncoder();
}

// A new zeroed top-down bitmap with a canvas on it, or nulls.
bool NewCanvas(int64_t width, int64_t height, VVelmoraDIB* dib, VVelmoraCanvas* canvas) {
  // Sizes are tested as 64-bit numbers, so the casts to int below cannot cut them. The outputs are
  // assigned only after both Init calls have succeeded.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
  VVelmoraDIB d(VelmoraCreate);
  VVelmoraCanvas c(VelmoraCreate);
  if (!d || !c || d->Init(int(width), int(height), 1, nullptr, 0) != 0 || c->InitDIB(d) != 0) return false;
  *dib = d;
  *canvas = c;
  return true;
}

}  // namespace

CContentLocationXML::CContentLocationXML() {
  // These defaults serve a location made without a record; Init overwrites both for an entry.
  m_buttons = kDefaultButtons;
  std::copy(std::begin(kXMLDefaultLifetimes), std::end(kXMLDefaultLifetimes), std::begin(m_lifetimes));
}

// Copies the whole record under one lock. Fields outside the record, such as the full URL
// override, the logo image and the thumbnail, keep their values.
void CContentLocationXML::Init(const SNewElementParams& p) {
  CAutoLock lock(m_mutex);
  m_locationId = p.locationId;
  m_elementId = p.elementId;
  m_url = p.url;
  m_name = p.name;
  m_logoURL = p.logoURL;
  m_thumbnailURL = p.thumbnailURL;
  m_previewURL = p.previewURL;
  m_hqPreviewURL = p.hqPreviewURL;
  m_guideURL = p.guideURL;
  m_caption = p.caption;
  m_link = p.link;
  m_ownView = p.view;
  m_live = p.live;
  m_auto = p.autoThumbnail;
  m_decorator = p.decorator;
  m_buttons = p.buttons;
  m_layout = p.layout;
  std::copy(std::begin(p.lifetimes), std::end(p.lifetimes), std::begin(m_lifetimes));
  m_settings = p.settings;
  m_currentProgram = p.programDay;
  m_lastGoodURL = p.lastGoodURL;
  m_locationType = p.locationType;
}

void CContentLocationXML::SetFullURLOverride(IUString* url) {
  CAutoLock lock(m_mutex);
  m_fullURLOverride = url;
}

void CContentLocationXML::SetCaptionText(IUString* caption) {
  CAutoLock lock(m_mutex);
  m_caption = caption;
}

// ---- answers from the entry record ----

VUString CContentLocationXML::GetFullURL() {
  VUString url;
  {
    CAutoLock lock(m_mutex);
    // The override is returned as it stands and is not signed.
    if (m_fullURLOverride) return m_fullURLOverride;
    url = m_url;
  }
  // Called after the lock is released, because CContentLocationTavoTV's SignURL locks m_mutex
  // again through Configured.
  return SignURL(url.get());
}

VUString CContentLocationXML::GetPreviewURL(bool highQuality) {
  CAutoLock lock(m_mutex);
  return highQuality ? m_hqPreviewURL : m_previewURL;
}

VUString CContentLocationXML::GetLocationID() {
  {
    CAutoLock lock(m_mutex);
    if (m_locationId) return m_locationId;
  }
  // A location without its own id is a root and answers with its type, such as "tv2". ReadEntry
  // puts the same text in front of the ids of its entries.
  return CStringOperator::UFromBufferConst(GetLocationTypeID());
}

VUString CContentLocationXML::GetLocationName() {
  {
    CAutoLock lock(m_mutex);
    if (m_name) return m_name;
  }
  // Outside the lock, because a derived GetCatalogName may read a setting through Configured,
  // which locks m_mutex.
  return GetCatalogName();
}

VUString CContentLocationXML::GetLocationFormat() { return VUString(); }

VUString CContentLocationXML::GetLocationCaption() {
  CAutoLock lock(m_mutex);
  return m_caption;
}

void CContentLocationXML::UpdateURLs(IVelmoraContentLocation* from) {
  if (!from || from == static_cast<IVelmoraContentLocation*>(this)) return;
  // The other location is asked before this one is locked, so the two locks are not held together.
  // The address taken over is the result of its GetFullURL, with signature or override already
  // applied.
  VUString url = from->GetFullURL();
  VUString preview = from->GetPreviewURL(false);
  VUString hq = from->GetPreviewURL(true);
  CAutoLock lock(m_mutex);
  m_url = url;
  m_previewURL = preview;
  m_hqPreviewURL = hq;
}

int64_t CContentLocationXML::GetLocationDuration() {
  CAutoLock lock(m_mutex);
  return m_duration;
}

int64_t CContentLocationXML::GetLocationSize() { return -1; }
int CContentLocationXML::GetLock() { return kLocationNoLock; }

void CContentLocationXML::SetXMLPost(IVelmoraXMLTag* data) {
  CAutoLock lock(m_mutex);
  m_post = data;
}

void CContentLocationXML::SetXMLViewData(ISmartBank* viewData) {
  CAutoLock lock(m_mutex);
  m_viewData = viewData;
}

void CContentLocationXML::SetXMLView(EXMLView view, IVelmoraXMLTag* tag) {
  CAutoLock lock(m_mutex);
  switch (view) {
    // The two own views share one slot: setting either replaces what both return.
    case eXMLViewOwn:
    case eXMLViewOwnAlt:
      m_ownView = tag;
      break;
    case eXMLViewSeparator:
      m_separatorView = tag;
      break;
    case eXMLViewItem:
      m_itemView = tag;
      break;
  }
}

VVelmoraXMLTag CContentLocationXML::GetXMLView(EXMLView view, VSmartBank* viewData, VSmartBank* strings) {
  CAutoLock lock(m_mutex);
  // View, view data and strings are read under one lock, so they belong together. Both output
  // pointers may be null.
  if (viewData) *viewData = m_viewData;
  if (strings) *strings = m_strings;
  switch (view) {
    case eXMLViewOwn:
    case eXMLViewOwnAlt:
      return m_ownView;
    case eXMLViewSeparator:
      return m_separatorView;
    case eXMLViewItem:
      return m_itemView;
  }
  return VVelmoraXMLTag();
}

VVelmoraXMLTag CContentLocationXML::GetXMLAction() { return VVelmoraXMLTag(); }
int CContentLocationXML::OnXMLAction(IVelmoraXMLTag*, IVelmoraContentLocationHelper*) { return 0; }

VUString CContentLocationXML::GetString(IUString* text, bool dollar) {
  VSmartBank macros(nullptr);
  VUString id;
  {
    CAutoLock lock(m_mutex);
    // The local reference keeps this macro bank in use even when a load replaces m_macros during
    // the expansion.
    macros = m_macros;
    id = m_locationId;
  }
  return ExpandMacros(macros.get(), text, id.get(), dollar);
}

int CContentLocationXML::GetLocationType() {
  CAutoLock lock(m_mutex);
  return m_locationType;
}

VVelmoraImage CContentLocationXML::GetThumbnail(IVelmoraContentLocationHelper* helper) {
  VVelmoraDIB thumbnail = GetThumbnailBitmap();
  // Without a bitmap or a helper the image is empty; no other picture takes its place here.
  return thumbnail && helper ? helper->GetIconByDIB(thumbnail) : VVelmoraImage();
}

VVelmoraImage CContentLocationXML::GetLogo(IVelmoraContentLocationHelper* helper) {
  VUString id;
  VVelmoraImage logo;
  {
    CAutoLock lock(m_mutex);
    id = m_locationId;
    logo = m_logo;
  }
  // The root shows its catalog's logo; an entry shows the logo set on it or else the helper's
  // default.
  if (!id) return GetCatalogLogo(helper);
  if (logo) return logo;
  return helper ? helper->GetIcon(eIconDefaultLogo, nullptr) : VVelmoraImage();
}

VVelmoraImage CContentLocationXML::GetCombiLogo(IVelmoraContentLocationHelper* helper) {
  VVelmoraImage logo;
  VVelmoraDIB thumbnail;
  bool decorator = false;
  {
    CAutoLock lock(m_mutex);
    // The pictures are taken under the lock and drawn after it, so other threads do not wait for
    // the drawing.
    logo = m_logo;
    thumbnail = m_thumbnail;
    decorator = m_decorator;
  }
  VVelmoraImage result;
  if (logo && thumbnail) {
    VVelmoraImage framed = helper ? helper->GetIcon(eIconFramedPicture, thumbnail) : VVelmoraImage();
    const int64_t lw = logo->GetWidth(), lh = logo->GetHeight();
    if (framed && lw > 0 && lh > 0) {
      const int64_t fw = framed->GetWidth(), fh = framed->GetHeight();
      // The canvas is larger than the framed picture by an eighth of its height, so the logo
      // sticks out at the lower right. A framed 160 by 120 gives 175 by 135.
      const int64_t w = fw + fh / 8, h = fh + fh / 8;
      VVelmoraDIB dib;
      VVelmoraCanvas canvas;
      if (NewCanvas(w, h, &dib, &canvas)) {
        canvas->BlitImage(SPoint{0, 0}, framed);
        // The logo is five eighths of the canvas height and keeps its proportions. On 175 by 135
        // the side is 84, so a square logo fills x 91 to 175 and y 51 to 135.
        const int64_t side = (h * 5) / 8;
        const SRect target{int32_t(w - side * lw / lh), int32_t(h - side), int32_t(w), int32_t(h)};
        canvas->ScaleImage(target, logo, 0, nullptr);
        result = dib;
      }
    }
  } else if (logo) {
    const int64_t lw = logo->GetWidth(), lh = logo->GetHeight();
    // A logo on its own is centred on a canvas at least four thirds as wide as it is high: 50 by
    // 90 gives a width of 120 and a left margin of 35. A wider logo keeps its own width.
    const int64_t w = std::max(lw, (4 * lh) / 3);
    VVelmoraDIB dib;
    VVelmoraCanvas canvas;
    if (NewCanvas(w, lh, &dib, &canvas)) {
      canvas->BlitImage(SPoint{int32_t((w - lw) / 2), 0}, logo);
      result = dib;
    }
  } else if (thumbnail && helper) {
    // The frame is used only when the catalog marked the preview with "decorator".
    result = decorator ? helper->GetIcon(eIconFramedPicture, thumbnail) : helper->GetIconByDIB(thumbnail);
  }
  // Also reached when a frame, a helper or a canvas was missing, so a failed drawing falls back to
  // the plain logo.
  return result ? result : GetLogo(helper);
}

void CContentLocationXML::SetThumbnail(IVelmoraDIB* bitmap, bool store) {
  if (!bitmap) return;
  VUString id;
  {
    CAutoLock lock(m_mutex);
    // The picture in memory is replaced first; whatever fails in the storing below, this object
    // shows the new thumbnail.
    m_thumbnail = bitmap;
    id = m_locationId;
  }
  if (!store) return;
  // A root has no id of its own, so its picture is filed under the type id.
  if (!id) id = CStringOperator::UFromBufferConst(GetLocationTypeID());
  VVelmoraPictureEncoder encoder = JPEGEncoder();
  VVelmoraPicture picture = encoder ? encoder->EncodeDIB(bitmap) : VVelmoraPicture();
  VVelmoraFileSettingsManager manager(VelmoraCreate);
  // A missing encoder or settings manager ends the storing without an error to the caller.
  if (!picture || !manager) return;
  VVelmoraFileID file = manager->CreateFileID(id);
  VVelmoraFileThumbInfo info = file ? manager->GetFileInfo(file) : VVelmoraFileThumbInfo();
  if (info) info->SetThumb(picture);
}

VVelmoraMobileTVProgram CContentLocationXML::GetProgram() {
  CAutoLock lock(m_mutex);
  return m_program;
}

VVelmoraMobileTVProgramDay CContentLocationXML::GetCurrentProgram() {
  CAutoLock lock(m_mutex);
  return m_currentProgram;
}

void CContentLocationXML::GetLayout(SLocationLayout* layout) {
  CAutoLock lock(m_mutex);
  if (layout) *layout = m_layout;
}

EContentLocationGeneration CContentLocationXML::TranslateGeneration(int generation) {
  switch (generation) {
    case 0:
      return eGenerationStoredPictures;
    case 1:
      return eGenerationLogo;
    case 2:
      return eGenerationProgram;
    case 3:
      return eGenerationThumbnail;
    case 4:
      return eGenerationThumbnailRefresh;
    // Numbers outside 0 to 4, negative ones included, end here.
    default:
      return eGenerationNothing;
  }
}

int CContentLocationXML::GetCAPS() {
  CAutoLock lock(m_mutex);
  int caps = kLocationCapsService;
  // An entry can be preloaded by its id; a root gets this capability only once view data has been
  // set.
  if (m_locationId || m_viewData) caps |= kLocationCapsPreload;
  // The button flags are masked directly with capability constants, so the info and play bits must
  // keep the same values in both sets.
  return caps | (m_buttons.flags & (kLocationCapsInfo | kLocationCapsPlayAction));
}

int CContentLocationXML::GetReaction(EContentLocationField field) {
  CAutoLock lock(m_mutex);
  if (field == eFieldPlayButton) return m_buttons.playReaction;
  if (field == eFieldInfoButton) return m_buttons.infoReaction;
  // Fields other than the two buttons, the item itself among them, share the item's reaction.
  return m_buttons.itemReaction;
}

void CContentLocationXML::SetLocationSettings(const SLocationSettings* settings) {
  if (!settings) return;
  CAutoLock lock(m_mutex);
  m_settings = *settings;
}

void CContentLocationXML::GetLink(SLocationLink* link) {
  CAutoLock lock(m_mutex);
  if (link) *link = m_link;
}

int CContentLocationXML::IsValid() { return 0; }

int CContentLocationXML::CacheOrder() { return 0; }
int CContentLocationXML::OnXMLLoaded(IUString*, IVelmoraXMLTag*, IVelmoraContentLocationHelper*) { return 0; }

VVelmoraImage CContentLocationXML::GetCatalogFolder(IVelmoraContentLocationHelper* helper) {
  return helper ? helper->GetIcon(eIconCatalogFolder, nullptr) : VVelmoraImage();
}

VVelmoraImage CContentLocationXML::GetCatalogLogo(IVelmoraContentLocationHelper*) { return VVelmoraImage(); }

// ---- accessors ----

void CContentLocationXML::SetStopFlag() {
  CAutoLock lock(m_mutex);
  // LoadTag sees this at its start and returns an empty list.
  m_stop = true;
}
VUString CContentLocationXML::GetOwnLocationID() {
  CAutoLock lock(m_mutex);
  return m_locationId;
}
VUString CContentLocationXML::GetGuideURL() {
  CAutoLock lock(m_mutex);
  return m_guideURL;
}
VUString CContentLocationXML::GetThumbnailURL() {
  CAutoLock lock(m_mutex);
  return m_thumbnailURL;
}
VUString CContentLocationXML::GetLogoURL() {
  CAutoLock lock(m_mutex);
  return m_logoURL;
}
VUString CContentLocationXML::GetAboutURL() {
  CAutoLock lock(m_mutex);
  return m_aboutURL;
}
int CContentLocationXML::GetThumbnailFlags() {
  CAutoLock lock(m_mutex);
  // Bit 0 is live, bit 1 the automatic thumbnail and bit 2 the decorator; live with decorator
  // gives 5.
  return (m_live ? 1 : 0) | (m_auto ? 2 : 0) | (m_decorator ? 4 : 0);
}
SXMLActionButtons CContentLocationXML::GetButtons() {
  CAutoLock lock(m_mutex);
  return m_buttons;
}
VVelmoraDIB CContentLocationXML::GetThumbnailBitmap() {
  CAutoLock lock(m_mutex);
  return m_thumbnail;
}
void CContentLocationXML::SetLogoImage(IVelmoraImage* logo) {
  CAutoLock lock(m_mutex);
  m_logo = logo;
}

void CContentLocationXML::SetViewPictureBudget(int64_t bytes) {
  CAutoLock lock(m_mutex);
  m_viewPictureBudget = bytes;
}

// ---- reading a catalog document ----

void CContentLocationXML::ReadEntry(IVelmoraXMLTag* element, int32_t type, ISmartBank* macros,
                                    SNewElementParams& base, VSmartArray& out, int& views) {
  // Each entry starts from its own copy of the base, so nothing one entry sets leaks into the
  // next.
  SNewElementParams p = base;
  p.locationType = type;
  // Read before the children, because the url and guide texts are expanded with it. An id that
  // falls back to the name is known only after the loop.
  VUString id = Attr(element, u"id");
  VUString logoText, previewText;
  bool drop = false, hide = false;
  VVelmoraMobileTVProgramDay day;

  VVelmoraTypedEnumerator<VVelmoraXMLTag> e = element->TEnumerateTags();
  while (e && e->Next()) {
    IVelmoraXMLTag* c = e->GetCurrent();
    if (!c) continue;
    VUString name = c->GetName();
    const std::u16string_view n = UView(name.get());
    if (n == u"name") {
      p.name = Text(c);
    } else if (n == u"link") {
      p.link.targetId = Attr(c, u"tid");
      p.link.albumId = Attr(c, u"aid");
      p.link.type = Attr(c, u"type");
      p.link.attribute = Attr(c, u"attr");
      p.link.order = c->GetInt(u"order", 0);
    } else if (n == u"url") {
      LoadURL(c, macros, id.get(), p.url, p.previewURL, p.hqPreviewURL);
    } else if (n == u"guide") {
      p.guideURL = Expand(macros, Text(c), id.get());
    } else if (n == u"cast") {
      p.caption = Text(c);
    } else if (n == u"logo") {
      logoText = Text(c);
    } else if (n == u"tvprogram") {
      // A programme without its start, end or title is left out.
      VUString start = c->GetParameter(u"start"), finish = c->GetParameter(u"finish"), title = c->GetParameter(u"title");
      if (!start || !finish || !title) continue;
      // The day is created with the first complete programme, so an entry without programmes keeps
      // a null one.
      if (!day && !day.Create()) continue;
      day->AddItem(CStringOperator::ToI64(start.Text()), CStringOperator::ToI64(finish.Text()), title);
    } else if (n == u"preview") {
      // The first preview wins unless a later one is marked high: A, B with high="true", C ends
      // with B. Clearing the text here makes the next test accept the high one.
      if (Flag(c, u"high", false)) previewText = nullptr;
      if (!previewText) {
        // The live flag changes only when the attribute is present; auto and decorator are set
        // back to false when theirs are missing.
        if (c->GetParameter(u"live")) p.live = Flag(c, u"live", false);
        p.autoThumbnail = Flag(c, u"auto", false);
        p.decorator = Flag(c, u"decorator", false);
        previewText = Text(c);
      }
    } else if (n == u"action") {
      if (Flag(c, u"skip", false)) drop = true;
    } else if (n == u"descriptor") {
      p.layout = ReadLayout(c);
      VVelmoraTypedEnumerator<VVelmoraXMLTag> d = c->TEnumerateTags();
      while (d && d->Next()) {
        IVelmoraXMLTag* part = d->GetCurrent();
        if (!part) continue;
        if (IsNamed(part, u"buttons")) {
          // A hidden entry is still read to its end and dropped after the loop.
          ReadButtons(part, &p.buttons, &hide);
        } else if (IsNamed(part, u"skin") && Is(part->GetParameter(u"name").get(), u"view")) {
          p.view = part;
          // Counted for the log line even if the entry is dropped later.
          ++views;
        }
      }
    }
  }

  // Id and name stand in for each other, so one of them is enough; an entry with neither is left
  // out.
  if (!id) id = p.name;
  if (!p.name) p.name = id;
  if (!p.name) return;  // neither name nor id
  if (drop || hide) return;
  // Expanded after the loop, when the final id is known. The default names the macro that LoadTag
  // makes from an all_logos element with width 60, so that element must come before the entry in
  // the document.
  p.logoURL = Expand(macros, logoText ? logoText : UStr(u"$all_logos_60$"), id.get());
  p.thumbnailURL = Expand(macros, previewText ? previewText : UStr(u"$all_previews_160$"), id.get());
  p.elementId = id;
  VUString parent = GetOwnLocationID();
  if (!parent) parent = CStringOperator::UFromBufferConst(GetLocationTypeID());
  // Ids nest by backslash: entry "news" under the root "tv2" is "tv2\news", and its own children
  // extend that. SetBaseLocation relies on the part after the last backslash.
  p.locationId = parent + u"\\" + id;
  // The guide and both preview streams are kept for channels only; folders and podcasts drop them
  // even when the document gives them.
  if (type != kXMLLocationChannel) {
    p.guideURL = nullptr;
    p.previewURL = nullptr;
    p.hqPreviewURL = nullptr;
  }
  if (day) day->Compress();
  p.programDay = day;
  // The virtual call gives the entry the derived class of this location. A null result leaves the
  // entry out without stopping the load.
  VVelmoraContentLocation entry = CreateNewElement(p);
  if (entry) out->Add(entry.Object());
}

VSmartArray CContentLocationXML::LoadTag(IVelmoraXMLTag* root, ISmartBank* macros,
                                         IVelmoraContentLocationHelper* helper) {
  VSmartArray result(VelmoraCreate);
  if (!result) return result;
  SNewElementParams base;
  {
    CAutoLock lock(m_mutex);
    // Tested before anything is reset, so a stopped location keeps its earlier views and strings.
    if (m_stop) return result;
    // The second pass sets only the views it finds, so those of an earlier document must be
    // cleared first.
    m_ownView = nullptr;
    m_separatorView = nullptr;
    m_itemView = nullptr;
    m_strings = nullptr;
    // Settings, lifetimes and the last good address pass from this location to each entry through
    // the base record.
    base.settings = m_settings;
    std::copy(std::begin(m_lifetimes), std::end(m_lifetimes), std::begin(base.lifetimes));
    base.lastGoodURL = m_lastGoodURL;
  }
  base.buttons = kDefaultButtons;
  // Without a document the list is empty, but the given macros still replace the old ones.
  if (!root) {
    CAutoLock lock(m_mutex);
    m_macros = macros;
    return result;
  }
  // Macro names compare as text, code unit by code unit.
  if (macros) {
    // Set before the first record is added, because the define elements and the lookups both
    // depend on how keys compare.
    Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> byText(VelmoraCreate);
    macros->SetKeyComparator(byText);
  }

  // Pass 1: what the catalog says about the location, the user and its tasks; the
  // catalog's name, caption and first preview.
  VUString langId = BaseTranslateDefEng("LangID");
  VVelmoraXMLTag lastUser, lastLocation;
  VSmartArray tasks(nullptr);
  VUString virtualCaption, virtualThumbnail;
  bool previewSeen = false;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> e = root->TEnumerateTags();
  while (e && e->Next()) {
    IVelmoraXMLTag* c = e->GetCurrent();
    if (!c) continue;
    VUString name = c->GetName();
    const std::u16string_view n = UView(name.get());
    if (n == u"location") {
      if (helper) {
        helper->SetSetting(UStr(u"location-info"), c->GetParameter(u"info"));
        helper->SetSetting(UStr(u"location-textinfo"), Message(c, langId));
      }
      lastLocation = c;
    } else if (n == u"user") {
      if (helper) {
        helper->SetSetting(UStr(u"user-region"), c->GetParameter(u"region"));
        helper->SetSetting(UStr(u"user-textinfo"), Message(c, langId));
      }
      lastUser = c;
    } else if (n == u"task") {
      // A task takes along the nearest user and location elements before it as children, so those
      // that follow it in the document are not attached.
      if (lastUser) c->Add(lastUser.Object());
      if (lastLocation) c->Add(lastLocation.Object());
      if (!tasks) tasks = VSmartArray(VelmoraCreate);
      if (tasks) tasks->Add(VelmoraToObject(c));
    } else if (n == u"name") {
      VUString text = Text(c);
      CAutoLock lock(m_mutex);
      // An empty name element clears m_name, and GetLocationName then falls back to the catalog's
      // name.
      m_name = text;
    } else if (n == u"cast") {
      // The last cast wins, whereas the first preview counts even when it is empty.
      virtualCaption = Text(c);
    } else if (n == u"preview" && !previewSeen) {
      virtualThumbnail = Text(c);
      previewSeen = true;
    }
  }
  // The tasks are handed over as one array after the pass; a document without tasks leaves the
  // setting alone.
  if (tasks && helper) helper->SetDataSetting(UStr(u"user-task"), tasks.Object());

  // Pass 2: macros, views, the virtual node's URLs, the balancer and the entries.
  SNewElementParams node = base;
  // The virtual node stands for the catalog itself as one more entry. Its record fills up during
  // this pass and is used only if the descriptor asks for it.
  node.locationType = kXMLLocationPodcast;
  const VUString rootId = Attr(root, u"id");
  bool virtualNode = false, skipVirtual = false, hideVirtual = false;
  int views = 0;
  auto countView = [&]() {
    // The clone is taken when no view has been counted before. Macros defined later go into the
    // working bank and not into m_strings.
    if (views++ == 0 && macros) {
      VSmartBank copy = VSmartBank::Query(macros->Clone(false).get());
      CAutoLock lock(m_mutex);
      m_strings = copy;
    }
  };
  // A new enumerator starts again at the first child, since the first pass has used up the old
  // one.
  e = root->TEnumerateTags();
  while (e && e->Next()) {
    IVelmoraXMLTag* c = e->GetCurrent();
    if (!c) continue;
    VUString name = c->GetName();
    const std::u16string_view n = UView(name.get());
    if (n == u"define") {
      VUString key = c->GetParameter(u"name");
      VUString value = c->GetParameter(u"value");
      // Definitions take effect in document order: entries read earlier were expanded without
      // them. A define without a value stores an empty text, one without a name is ignored.
      if (key && macros) macros->AddRecord(key.Object(), (value ? value : CStringOperator::UEmpty()).Object());
    } else if (n == u"about") {
      VUString url = Attr(c, u"url");
      CAutoLock lock(m_mutex);
      m_aboutURL = url;
    } else if (n == u"url") {
      LoadURL(c, macros, rootId.get(), node.url, node.previewURL, node.hqPreviewURL);
    } else if (n == u"action") {
      if (Flag(c, u"skip", false)) skipVirtual = true;
    } else if (n == u"descriptor") {
      node.layout = ReadLayout(c);
      {
        CAutoLock lock(m_mutex);
        // The location takes the descriptor's layout at once, whether or not a virtual node is
        // made.
        m_layout = node.layout;
      }
      virtualNode = Flag(c, u"virtualNode", false);
      VVelmoraTypedEnumerator<VVelmoraXMLTag> d = c->TEnumerateTags();
      while (d && d->Next()) {
        IVelmoraXMLTag* part = d->GetCurrent();
        if (!part) continue;
        if (IsNamed(part, u"buttons")) {
          // The result goes to the virtual node alone; entries start from base, whose buttons stay
          // at the defaults.
          ReadButtons(part, &node.buttons, &hideVirtual);
          continue;
        }
        if (!IsNamed(part, u"skin")) continue;
        VUString skin = part->GetParameter(u"name");
        if (Is(skin.get(), u"header")) {
          SetXMLView(eXMLViewOwn, part);
        } else if (Is(skin.get(), u"item")) {
          SetXMLView(eXMLViewItem, part);
        } else if (Is(skin.get(), u"separator")) {
          SetXMLView(eXMLViewSeparator, part);
        } else if (Is(skin.get(), u"view")) {
          node.view = part;
        } else {
          // Skips the counting below, so an unknown skin neither counts as a view nor triggers the
          // macro clone.
          continue;
        }
        countView();
      }
    } else if (n == u"balancer") {
      VUString port = c->GetParameter(u"port");
      if (port && helper) {
        VUString key = GetCatalogName() + u".port";
        VUString stored = helper->GetSetting(key);
        // A port not yet stored counts as 0.
        const int storedPort = stored ? CStringOperator::ToI32(stored.Text()) : 0;
        const int wanted = CStringOperator::ToI32(port.Text());
        // Written only on a change: a stored 8080 and port="8080" leave the setting alone,
        // port="9090" replaces it.
        if (storedPort != wanted) helper->SetDataSetting(key, CStringOperator::FromI32(wanted).Object());
      }
    } else if (n == u"all_logos" || n == u"all_previews" || n == u"all_shedules") {
      VUString key = UFromView(n);
      VUString width = c->GetParameter(u"width");
      // Each width gets its own macro: all_logos with width 60 becomes "all_logos_60", and without
      // a width the plain "all_logos".
      if (width) key = key + u"_" + width;
      VUString text = c->GetText();
      if (macros) macros->AddRecord(key.Object(), (text ? text : CStringOperator::UEmpty()).Object());
    } else if (n == u"folder") {
      // Entries join the result in document order, whatever their kind; the three calls differ in
      // the type alone.
      ReadEntry(c, kXMLLocationFolder, macros, base, result, views);
    } else if (n == u"podcast") {
      ReadEntry(c, kXMLLocationPodcast, macros, base, result, views);
    } else if (n == u"channel") {
      ReadEntry(c, kXMLLocationChannel, macros, base, result, views);
    }
  }

  // Counted before the virtual node is added, so the log line can report the two separately.
  const int entries = result->Count();
  bool made = false;
  // The node needs virtualNode="true" in the descriptor, and a skip action or a hide flag still
  // suppresses it.
  if (virtualNode && !skipVirtual && !hideVirtual) {
    node.elementId = rootId;
    // The first pass has stored the document's name by now, so the node carries it, or the
    // catalog's name without one.
    node.name = GetLocationName();
    node.thumbnailURL = virtualThumbnail;
    node.caption = virtualCaption;
    // Below the 0 that an entry's link without an order gets.
    node.link.order = -1;
    VUString parent = GetOwnLocationID();
    if (!parent) parent = CStringOperator::UFromBufferConst(GetLocationTypeID());
    node.locationId = parent + u"\\" + rootId;
    VVelmoraContentLocation entry = CreateNewElement(node);
    if (entry) {
      // Added last, after the document's own entries.
      result->Add(entry.Object());
      made = true;
    }
  }
  {
    // Expansions see the previous load's macros until this one is complete.
    CAutoLock lock(m_mutex);
    m_macros = macros;
  }
  // The line holds counts only: entries, 1 or 0 for the virtual node, and views.
  Log(UStr(u"XMLLoaded: ") + entries + u" (" + (made ? 1 : 0) + u") views: " + views);
  return result;
}
