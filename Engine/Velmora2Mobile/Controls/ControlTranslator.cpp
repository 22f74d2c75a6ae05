/*
 * Runs the root of a skinned area between two neighbours: the callback above it and the children
 * below. Pointer and key actions pass through a chain of takers in OnAction, which stops at the
 * first non-zero answer. Property calls from children are renamed on their way up through
 * m_outward, and updates coming down are renamed through m_inward, so m_listeners is keyed by
 * outer names. Open popups are ordinary children that m_popups also records; that array decides
 * who gets list navigation and whether a press closes them. Detaching must go through SetCallback
 * with null, which undoes popups and texture while the old callback is still in place.
 */
#include "Engine/Velmora2Mobile/Controls/ControlTranslator.h"

#include <algorithm>
#include <cstring>

using namespace glyph_rect;

namespace {

constexpr char16_t kBlockedAction[] = u"blockedAction";
constexpr char16_t kUnseal[] = u"global.event.unseal";
constexpr char16_t kNeedMove[] = u"needMove";
constexpr char16_t kUpdateSubFocuses[] = u"updateSubFocuses";

// Turns a name into a map key by its text, so two string objects with equal text find the same
// entry; null becomes the empty key.
std::u16string Key(IUString* name) { return name ? std::u16string(UView(name)) : std::u16string(); }

// The index of text in the list, or -1 (exact comparison).
int Keyword(IUString* text, std::initializer_list<const char16_t*> words) {
  // A missing attribute gives -1 just like an unknown word, so callers need a single test to keep
  // their present value.
  if (!text) return -1;
  int i = 0;
  for (const char16_t* w : words) {
    if (UView(text) == std::u16string_view(w)) return i;
    ++i;
  }
  return -1;
}

template <class I, const uint32_t& G>
Var<I, CVIDTemplate<G>> Facet(IVelmoraObject* o) {
  return Var<I, CVIDTemplate<G>>::Query(o);
}

}  // namespace

CControlTranslator::CControlTranslator() = default;

// The clone shares the delegate and both name maps' strings, but starts without the prototype's
// default list, blocked-action record, texture, back buffer and accelerator item. It copies only
// the texture's name and looks the glyph up itself when attached.
CControlTranslator::CControlTranslator(CControlTranslator* prototype)
    : TControlTranslatorBase(static_cast<CControlBody*>(prototype)) {
  m_accelSize = prototype->m_accelSize;
  m_bufferActive = prototype->m_bufferActive;
  m_accelerated = prototype->m_accelerated;
  m_arrange = prototype->m_arrange;
  m_forceAlpha = prototype->m_forceAlpha;
  m_forceAlphaRelative = prototype->m_forceAlphaRelative;
  m_transparentMode = prototype->m_transparentMode;
  m_actionsBlocked = prototype->m_actionsBlocked;
  m_activeProperties = prototype->m_activeProperties;
  m_transparent = prototype->m_transparent;
  m_translateFocus = prototype->m_translateFocus;
  m_cullByViewport = prototype->m_cullByViewport;
  m_minSize = prototype->m_minSize;
  m_hitArea = prototype->m_hitArea;
  m_contains = prototype->m_contains;
  m_accelTexture = prototype->m_accelTexture;
  m_delegate = prototype->m_delegate;
  m_inward = prototype->m_inward;
  m_outward = prototype->m_outward;
  // Popups open in the prototype are the clone's corresponding children.
  m_popups = FindClones(prototype->m_popups.get(), static_cast<IVelmoraMobileGlyphParent*>(prototype));
  // Other methods call m_popups->Count() without a null test, so a null result is replaced by an
  // empty array here.
  if (!m_popups) m_popups = VSmartTArray<VVelmoraMobileGlyph>();
  m_hasDirtyList = prototype->m_hasDirtyList;
}

CControlTranslator::~CControlTranslator() {
  // A virtual call in a destructor runs this class's own HideGlyph, not a subclass's. It is needed
  // only for an accelerated root still showing, whose item would otherwise outlive the hide step.
  if (m_accelerated && !m_hidden) HideGlyph(nullptr, true, false);
}

VVelmoraMobileStyle CControlTranslator::CloneStyle() {
  return VVelmoraMobileStyle(VelmoraNew<CControlTranslator>(this));
}

// Keyword attributes, contains and minSize keep their earlier value when absent, while the flags,
// forceAlpha and accelerated are overwritten with their defaults on each load.
int CControlTranslator::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CControlBody::LoadGlyphStyle(element, server);
  if (base < 0 || !element || !server) return base;
  // Starts from the base's success code and is handed to GetSize, so a malformed size can show up
  // in the value returned.
  XRESULT result(base);
  if (VUString contains = server->GetParameter(element, u"contains", nullptr)) m_contains = contains;
  // The list order must match EArrange, because the index is stored as the value: "topleft" is
  // word 5, which is kArrangeTopLeft.
  const int arrange = Keyword(server->GetParameter(element, u"arrange", nullptr),
                              {u"left", u"right", u"top", u"bottom", u"topright", u"topleft", u"bottomright",
                               u"bottomleft"});
  if (arrange >= 0) m_arrange = arrange;
  // The index is stored directly and later added to kHitBase, so reordering these words changes
  // the answers to hit probes; "drag" is 2, as in kAreaDrag.
  const int hit = Keyword(server->GetParameter(element, u"hittest", nullptr),
                          {u"none", u"client", u"drag", u"topleft", u"top", u"topright", u"right", u"bottomright",
                           u"bottom", u"bottomleft", u"left"});
  if (hit >= 0) m_hitArea = hit;
  m_forceAlphaRelative = server->GetBool(element, u"forceAlphaRelative", true, nullptr);
  m_forceAlpha = server->GetPercent(element, u"forceAlpha", -1, nullptr);
  m_transparent = server->GetBool(element, u"transparent", false, nullptr);
  m_translateFocus = server->GetBool(element, u"translateFocus", false, nullptr);
  m_accelerated = server->GetInt(element, u"accelerated", 0, nullptr, false);
  m_activeProperties = server->GetBool(element, u"activeProperties", false, nullptr);
  if (VUString min = server->GetParameter(element, u"minSize", nullptr)) m_minSize = server->GetSize(min, &result);
  // Asking for acceleration counts only if an accelerator can be created; otherwise the z-order
  // falls back to 0 and the root behaves as a plain one.
  if (m_accelerated) {
    VVelmoraMobileAccelerator accelerator = CreateAccelerator();
    if (!accelerator) {
      m_accelerated = 0;
    } else if (accelerator->GetCaps() & kCapsAccelSize) {
      if (VUString size = server->GetParameter(element, u"accelSize", nullptr))
        m_accelSize = server->GetSize(size, &result);
      // Read after accelSize on purpose: a texture name replaces any given size with 1 by 1, which
      // stands until ManageSize works out the real one from the picture.
      if (VUString texture = server->GetParameter(element, u"accelTexture", nullptr)) {
        m_accelTexture = texture;
        m_accelSize = SSize{1, 1};
      }
    }
  }
  return result;
}

// ---- input ----

int CControlTranslator::OnAction(SPoint point, SInterAction action) {
  // Zero means nobody has taken the action yet. Each later stage runs only while result is still
  // zero, so the order of the blocks below is the order of precedence.
  int result = 0;
  if (m_delegate) {
    result = m_delegate->OnAction(point, action);
    // The delegate left the action alone, so it is announced to the parent by name: with
    // m_propertyName "view", a press sends "view.click" and a release "view.up", both with a null
    // value. The result stays 0, so the action also continues down the chain.
    if (result == 0 && (action.button & 1) && m_callback && m_propertyName &&
        (action.kind == kGlyphActionPress || action.kind == kGlyphActionRelease ||
         action.kind == kGlyphActionDoubleClick)) {
      const char16_t* suffix = action.kind == kGlyphActionPress     ? u".click"
                               : action.kind == kGlyphActionRelease ? u".up"
                                                                    : u".doubleClick";
      VUString name = UFromView(std::u16string(UView(m_propertyName)) + suffix);
      m_callback->SetProperty(ListenerFacet(), name, nullptr);
    }
  }
  // A transparent root offers the action to its delegate and nobody else; popups, blocking and
  // children are all skipped.
  if (m_transparent) return result;
  // Tests m_position, the rectangle the root was given, not the one widened to the minimum size,
  // so children lying beyond it do not extend the frame area.
  if (result == 0 && action.kind == kGlyphActionHitProbe && m_hitArea != kAreaNone && Contains(m_position, point))
    result = kHitBase + m_hitArea;
  // Each popup is asked with a hit probe rather than the press itself, so looking for the point
  // has no effect of a press. If none answers, the press is used up by closing the popups and does
  // not reach what lies beneath.
  if (result == 0 && action.kind == kGlyphActionPress && m_popups->Count() > 0) {
    bool inside = false;
    for (int i = 0; i < m_popups->Count() && !inside; ++i) {
      VVelmoraMobileGlyph popup = m_popups->TGetIndexed(i);
      inside = popup && popup->OnAction(point, SInterAction(kGlyphActionHitProbe, 0)) != 0;
    }
    if (!inside) {
      HidePopupMenu();
      result = kGlyphActionTaken;
    }
  }
  if (result == 0 && m_actionsBlocked) {
    // The record is reused only when Free agrees; otherwise this reference is dropped and a new
    // record is made, leaving the old one untouched for whoever still holds it.
    if (m_blockedAction && !m_blockedAction->Free()) m_blockedAction = nullptr;
    if (m_blockedAction)
      m_blockedAction->Init(point, action);
    else
      m_blockedAction = VelmoraNew<CControlTranslatorAction>(point, action);
    // Built once and kept for later blocked actions until SetProperty clears it.
    if (!m_blockedName) {
      m_blockedName = m_propertyName ? UFromView(std::u16string(UView(m_propertyName)) + u"." + kBlockedAction)
                                     : UStr(kBlockedAction);
    }
    // A local reference keeps this record alive through the callback, which may lead back here and
    // replace m_blockedAction; the answer is then read from the record that was sent.
    Var<CControlTranslatorAction> record = m_blockedAction;
    if (m_callback && record)
      m_callback->SetProperty(ListenerFacet(), m_blockedName,
                              VelmoraToObject(static_cast<IVelmoraMobileAction*>(record.get())));
    result = record ? record->GetResult() : 0;
  }
  if (result == 0 && (action.kind == kGlyphActionKeyDown || action.kind == kGlyphActionKeyUp)) {
    // Works on a local list, so a child that changes the tree while handling the key does not
    // disturb the loop. Going from the end backwards asks the last child first.
    const std::vector<VVelmoraMobileGlyph> children = Children();
    for (size_t i = children.size(); i-- > 0;) {
      result = children[i]->OnAction(point, action);
      if (result != 0) {
        // Once a child has taken the key, the hover state is ended before leaving the loop.
        MouseLeave();
        break;
      }
    }
  }
  if (result == 0) result = CControlBody::OnAction(point, action);
  // With a popup open, an answer of kHitContextPlace is turned into a plain "taken", so the caller
  // does not treat the spot as a place for a context menu.
  if (result == kHitContextPlace && IsPopupMenu()) result = kGlyphActionTaken;
  return result;
}

// ---- attachment, layout ----

int CControlTranslator::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  // Everything here comes before the base call because HidePopupMenu still has to send its notice
  // through m_callback. The texture's back reference is cleared before the texture is released,
  // which breaks the mutual hold.
  if (!callback) {
    HidePopupMenu();
    HideGlyph(nullptr, true, false);
    if (m_texture) m_texture->SetCallback(static_cast<IVelmoraMobileSkinTextureCallback*>(nullptr));
    m_texture = nullptr;
    return CControlBody::SetCallback(callback);
  }
  const int r = CControlBody::SetCallback(callback);
  // Runs after the base has attached, and only when no texture is held, so attaching again does
  // not look it up twice. A name that finds no glyph, or a glyph that is no texture, leaves
  // m_texture null.
  if (m_accelTexture && !m_texture) {
    VVelmoraMobileGlyph glyph = FindGlyph(m_accelTexture, true);
    m_texture = glyph ? VVelmoraMobileSkinTexture::Query(glyph.Object()) : VVelmoraMobileSkinTexture();
    if (m_texture) {
      m_texture->SetCallback(static_cast<IVelmoraMobileSkinTextureCallback*>(this));
      ManageSize(m_position);
    }
  }
  return r;
}

void CControlTranslator::ManageSize(const SRect& rect) {
  if (!m_texture) return;
  VVelmoraDIB image = m_texture->GetImage();
  if (!image) return;
  // Stretch receives m_accelSize by address and writes the new size there; OnImageChange relies on
  // this by comparing the field before and after. Without a texture or picture the size stays as
  // it was.
  m_texture->Stretch(SSize{rect.Width(), rect.Height()}, SSize{image->GetWidth(), image->GetHeight()},
                     m_texture->GetMode(), &m_accelSize);
}

int CControlTranslator::OnImageChange(IVelmoraDIB*) {
  const SSize before = m_accelSize;
  ManageSize(m_position);
  // Passing the same rectangle twice asks for a new layout without a move. It is skipped when the
  // new picture gives the same accelerated size.
  if (!(m_accelSize == before)) Resize(m_position, m_position);
  return 0;
}

// Grows only to the right and downwards, keeping the top left corner. With a minimum of 200 by
// 100, a rectangle from (10, 10) to (110, 210) becomes (10, 10) to (210, 210): the width is
// raised, the height already suffices.
SRect CControlTranslator::Widened(const SRect& rect) const {
  SRect r = rect;
  r.right = std::max(r.right, r.left + m_minSize.width);
  r.bottom = std::max(r.bottom, r.top + m_minSize.height);
  return r;
}

int CControlTranslator::SetPosition(const SRect& rect, bool hidden) {
  const int r = CControlBody::SetPosition(Widened(rect), hidden);
  // Must follow the base call: the children are laid out in the widened rectangle, while the root
  // keeps the one it was given for hit tests and popup placement.
  m_position = rect;
  return r;
}

SRect CControlTranslator::GetPrefPosition(const SRect& parent) {
  SRect r = CControlBody::GetPrefPosition(parent);
  if (!m_contains) return r;
  // A value of -1 means the size is not known yet. It is then cached, even as 0 by 0 when the
  // glyph is not found, until CheckContained resets it.
  if (m_containedWidth < 0 || m_containedHeight < 0) {
    VVelmoraMobileGlyph contained = FindGlyph(m_contains, false);
    const SSize s = contained ? contained->GetPrefSize() : SSize{0, 0};
    m_containedWidth = s.width;
    m_containedHeight = s.height;
  }
  const int w = m_containedWidth, h = m_containedHeight;
  // The named side is where the contained glyph's room is not added. For a body from 0 to 100 and
  // a glyph 40 wide, "left" gives 0 to 140 and "right" gives -40 to 100.
  switch (m_arrange) {
    case kArrangeLeft: r.right += w; break;
    case kArrangeRight: r.left -= w; break;
    case kArrangeTop: r.bottom += h; break;
    case kArrangeBottom: r.top -= h; break;
    case kArrangeTopRight: r.left -= w; r.bottom += h; break;
    case kArrangeTopLeft: r.right += w; r.bottom += h; break;
    case kArrangeBottomRight: r.left -= w; r.top -= h; break;
    case kArrangeBottomLeft: r.right += w; r.top -= h; break;
    default: break;
  }
  return r;
}

bool CControlTranslator::UpdateCallback(IVelmoraMobileGlyphCallback* callback) {
  const bool changed = CControlBody::UpdateCallback(callback);
  if (changed && m_activeProperties && callback) {
    // Names are gathered first because ListenProperty on the new callback could lead back to
    // m_listeners while it is being walked. They are already outer names, so they are passed on
    // without translation.
    std::vector<std::u16string> names;
    for (const auto& [name, listeners] : m_listeners)
      if (!listeners.empty()) names.push_back(name);
    for (const std::u16string& n : names) callback->ListenProperty(ListenerFacet(), UFromView(n));
  }
  return changed;
}

int CControlTranslator::FinishChangeChilds() {
  if (m_callback) m_callback->SetProperty(ListenerFacet(), UStr(kUpdateSubFocuses), nullptr);
  return 0;
}

int CControlTranslator::SetTransPosition(const SAnchorPoint& topLeft, const SAnchorPoint& bottomRight,
                                         SSize prefSize) {
  SetAnchors(topLeft, bottomRight);
  m_prefSize = prefSize;
  return 0;
}

// ---- popups and lists ----

int CControlTranslator::ShowPopupMenu(IVelmoraMobileMenuItemSubmenu* submenu, SRect anchor, IVelmoraMobileStyle* style,
                                      IVelmoraMobileMenuCallback* callback) {
  // All refusals happen before the popup is added as a child, so a failed call leaves the tree and
  // m_popups unchanged.
  if (!submenu || !style) return -1;
  VVelmoraMobileStyle live = style->CloneStyle();
  if (!live) return -1;
  auto menu = Facet<IVelmoraMobileMenu, GID_IVelmoraMobileMenu>(live.Object());
  auto list = Facet<IVelmoraMobileList, GID_IVelmoraMobileList>(live.Object());
  if (!menu || !list) return -1;
  menu->SetMenu(submenu);
  // The menu needs its contents and anchor before GetPrefPosition is asked below, since the
  // popup's rectangle is derived from them.
  menu->SetMenuPosition(anchor, m_position);
  live->SetCallback(CallbackFacet());
  // The glyph is already a clone with its callback set, so it is added without cloning or
  // attaching again; the repaint is left to the single InvalidateAll at the end.
  CMobileGlyphParent::AddChild(live.get(), false, false, false, nullptr);
  live->SetPosition(live->GetPrefPosition(m_position), m_hidden);
  menu->SetMenuCallback(callback);
  // Puts the cursor on the first item without animation and without firing it.
  list->ListSetCursorPosition(0, false, true, false);
  m_popups->Add(VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(live.get())));
  InvalidateAll();
  return 0;
}

int CControlTranslator::HidePopupMenu() {
  if (m_popups->Count() == 0) return 0;
  // The list is swapped for an empty one before any popup is closed, so a nested call made during
  // the closing finds nothing to do and returns at once.
  VSmartTArray<VVelmoraMobileGlyph> popups = m_popups;
  m_popups = VSmartTArray<VVelmoraMobileGlyph>();
  for (int i = 0; i < popups->Count(); ++i) {
    VVelmoraMobileGlyph popup = popups->TGetIndexed(i);
    if (!popup) continue;
    // The popup and its menu are cut off from their callbacks before the child is freed, so
    // neither can report to an owner that has finished with it.
    popup->SetCallback(nullptr);
    if (auto menu = Facet<IVelmoraMobileMenu, GID_IVelmoraMobileMenu>(popup.Object())) menu->SetMenuCallback(nullptr);
    CMobileGlyphParent::FreeChild(popup.get(), false);
  }
  InvalidateAll();
  if (m_callback) m_callback->SetProperty(ListenerFacet(), UStr(kUnseal), nullptr);
  return 0;
}

bool CControlTranslator::IsPopupMenu() { return m_popups && m_popups->Count() > 0; }

VVelmoraMobileList CControlTranslator::ListInCharge() {
  // The last entry is the newest popup. If it offers no list the result is null, not the default
  // list, so navigation does not slip through to what lies behind the popup.
  if (m_popups->Count() > 0) {
    VVelmoraMobileGlyph newest = m_popups->TGetIndexed(m_popups->Count() - 1);
    if (newest) return Facet<IVelmoraMobileList, GID_IVelmoraMobileList>(newest.Object());
  }
  return m_defaultList;
}

int CControlTranslator::PreloadContent(int count) {
  if (VVelmoraMobileList l = ListInCharge()) l->PreloadContent(count);
  return 0;
}
int CControlTranslator::ListGetCursorPosition() {
  VVelmoraMobileList l = ListInCharge();
  // With no list in charge the answer is -1, as in the two animation calls; the other forwarding
  // methods do nothing and return 0.
  return l ? l->ListGetCursorPosition() : -1;
}
int CControlTranslator::ListSetCursorPosition(int position, bool animate, bool visible, bool fire) {
  if (VVelmoraMobileList l = ListInCharge()) l->ListSetCursorPosition(position, animate, visible, fire);
  return 0;
}
int CControlTranslator::ListStepUp() {
  if (VVelmoraMobileList l = ListInCharge()) l->ListStepUp();
  return 0;
}
int CControlTranslator::ListStepDown() {
  if (VVelmoraMobileList l = ListInCharge()) l->ListStepDown();
  return 0;
}
int CControlTranslator::ListBack() {
  if (VVelmoraMobileList l = ListInCharge()) l->ListBack();
  return 0;
}
int CControlTranslator::ListForward() {
  if (VVelmoraMobileList l = ListInCharge()) l->ListForward();
  return 0;
}
int CControlTranslator::ListFire(bool fire) {
  if (VVelmoraMobileList l = ListInCharge()) l->ListFire(fire);
  return 0;
}
int CControlTranslator::ListFireCancel() {
  if (VVelmoraMobileList l = ListInCharge()) l->ListFireCancel();
  return 0;
}
int CControlTranslator::PrepareAnimation(int kind, bool forward) {
  VVelmoraMobileList l = ListInCharge();
  return l ? l->PrepareAnimation(kind, forward) : -1;
}
int CControlTranslator::StartAnimation(int kind) {
  VVelmoraMobileList l = ListInCharge();
  return l ? l->StartAnimation(kind) : -1;
}

int CControlTranslator::SetDefaultList(IVelmoraMobileList* list) {
  m_defaultList = list;
  return 0;
}
int CControlTranslator::SetDelegate(IVelmoraMediaInteractivity* delegate) {
  m_delegate = delegate;
  return 0;
}
int CControlTranslator::BlockActions(bool block) {
  m_actionsBlocked = block;
  return 0;
}
int CControlTranslator::TransparentMode(bool transparent) {
  m_transparentMode = transparent;
  return 0;
}
int CControlTranslator::SetExcludeRect(const SRect& rect) {
  m_exclude = rect;
  return 0;
}

// ---- focus ----

VSmartArray CControlTranslator::GetSubFocuses() {
  // A null array means focus is not translated at all; an empty one means it is, but no child
  // offers any.
  if (!m_translateFocus) return VSmartArray();
  VSmartArray found(VelmoraCreate);
  for (const VVelmoraMobileGlyph& child : Children()) {
    IVelmoraObject* o = child.Object();
    // The result is flat and in child order: a child's own focus comes first, then those it
    // contains.
    if (IVelmoraObject* f = o->QueryInterfaceID(GID_IVelmoraMobileFocus)) found->Add(f);
    if (auto container = Facet<IVelmoraMobileFocusContainer, GID_IVelmoraMobileFocusContainer>(o)) {
      VSmartArray sub = container->GetSubFocuses();
      for (int i = 0; sub && i < sub->Count(); ++i) found->Add(sub->GetIndexed(i).get());
    }
  }
  return found;
}

// ---- properties ----

int CControlTranslator::AddTranlator(IUString* outer, IUString* inner) {
  if (!outer || !inner) return -1;
  const std::u16string o = Key(outer), i = Key(inner);
  // Both sides must be unused, which keeps the maps exact inverses. After the pair a, x, neither
  // a, y nor b, x is accepted, so a mapped name translated inwards and back gives itself.
  if (m_inward.count(o) || m_outward.count(i)) return -1;
  m_inward[o] = inner;
  m_outward[i] = outer;
  return -1;
}

VUString CControlTranslator::Outward(IUString* name) {
  // A name without an entry is returned unchanged, so untranslated properties pass straight
  // through.
  auto it = name ? m_outward.find(Key(name)) : m_outward.end();
  return it != m_outward.end() ? it->second : VUString(name);
}

VUString CControlTranslator::Inward(IUString* name) {
  auto it = name ? m_inward.find(Key(name)) : m_inward.end();
  return it != m_inward.end() ? it->second : VUString(name);
}

void CControlTranslator::CheckContained(IUString* name) {
  // This is a prefix test: with contains "caption", both "caption.text" and "caption2" count as a
  // change. At worst the size is measured once more than needed.
  if (!m_contains || !name || !UView(name).starts_with(UView(m_contains))) return;
  m_containedWidth = m_containedHeight = -1;
  if (m_callback)
    m_callback->SetProperty(ListenerFacet(), UStr(kNeedMove),
                            VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(GlyphFacet())));
}

int CControlTranslator::ListenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) {
  // Listening and unlistening must translate alike, so a pair should be added before its inner
  // name is listened to; otherwise the later unlisten searches under a different name.
  return CControlBody::ListenProperty(listener, Outward(name));
}

int CControlTranslator::UnlistenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) {
  return CControlBody::UnlistenProperty(listener, Outward(name));
}

VVelmoraObject CControlTranslator::GetProperty(IVelmoraMobilePropertyListener* listener, IUString* name) {
  return CControlBody::GetProperty(listener, Outward(name));
}

int CControlTranslator::PostProperty(IVelmoraMobilePropertyListener* listener, IUString* name,
                                     IVelmoraObject* value) {
  if (m_transparentMode) return m_callback ? m_callback->PostProperty(listener, name, value) : -1;
  return CControlBody::PostProperty(listener, Outward(name), value);
}

int CControlTranslator::SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) {
  // The next blocked action then builds its name from the m_propertyName of that moment.
  m_blockedName = nullptr;
  int r;
  if (m_transparentMode)
    r = m_callback ? m_callback->SetProperty(listener, name, value) : -1;
  else
    r = CControlBody::SetProperty(listener, Outward(name), value);
  // Uses the name as the child gave it, before translation, because m_contains is looked up among
  // the root's own glyphs.
  CheckContained(name);
  return r;
}

int CControlTranslator::UpdateProperty(IUString* name, IVelmoraObject* value) {
  VUString inner = Inward(name);
  int r;
  // The direct route is for names that really change. While m_batching is set, the base gets the
  // outer name unchanged.
  if (name && inner.get() != name && !m_batching) {
    // The listeners are kept under the outer name; they are told the inner one.
    auto it = m_listeners.find(Key(name));
    if (it == m_listeners.end() || it->second.empty()) {
      r = CControlBody::UpdateProperty(inner, value);
    } else {
      // Copied so that a listener may register or unregister while it is being told.
      const std::vector<VVelmoraMobilePropertyListener> listeners = it->second;
      r = 0;
      bool negative = false;
      for (const VVelmoraMobilePropertyListener& l : listeners) {
        const int a = l->UpdateProperty(inner, value);
        // The first negative answer is kept; without one, the last answer counts. Answers 0, -1, 5
        // give -1, while 0, 5 give 5.
        if (!negative) r = a;
        if (a < 0) negative = true;
      }
    }
  } else {
    r = CControlBody::UpdateProperty(m_batching ? VUString(name) : inner, value);
  }
  CheckContained(name);
  return r;
}

// ---- OSD controls ----

int CControlTranslator::SetOSDPanel(IVelmoraMobileOSDPanel* panel) {
  m_osdPanel = panel;
  // A panel puts the root at z-order 1 in the panel's viewport; null turns acceleration off again.
  // Only the fields change here, and UpdateControlsChain rebuilds the item.
  if (panel)
    SetAcceleration(1, panel->GetViewPort());
  else
    SetAcceleration(0, nullptr);
  return 0;
}

int CControlTranslator::SetNextControl(IVelmoraMobileOSDControl* next) {
  m_nextControl = next;
  return 0;
}

int CControlTranslator::UpdateControlsChain() {
  // Releasing first and creating again in chain order lets each control pick up its current
  // z-order and viewport. The call then passes to the next control, so the chain must end and not
  // form a ring.
  ReleaseAccelItem(false);
  CreateAccelItem(true);
  if (m_nextControl) m_nextControl->UpdateControlsChain();
  return 0;
}

int CControlTranslator::SetAcceleration(int zOrder, IVelmoraMobileAcceleratorViewPort* viewport) {
  m_accelerated = zOrder;
  m_givenViewport = viewport;
  return 0;
}
