/*
 * Gives a page its behaviour for whatever it does not override. The setters keep the application,
 * channel model, translator and fullscreen flag handed to them, while the other defaults answer
 * fixed neutral values. Two helpers do more: ShowChannels publishes a property through the kept
 * application, and FocusOn moves a focus container's cursor.
 */
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Page.h"

CVelmoraTV_Page::CVelmoraTV_Page() = default;
CVelmoraTV_Page::~CVelmoraTV_Page() = default;

int CVelmoraTV_Page::AutoButton(const char16_t*, bool) { return 1; }

int CVelmoraTV_Page::SetCommon(CVelmoraTV_Common* common) {
  // Replaces the reference held so far, so null lets the application go; ShowChannels then does
  // nothing.
  m_pCommon = common;
  return 0;
}

int CVelmoraTV_Page::SetChannels(CVelmoraTV_Channels* channels) {
  m_pChannels = channels;
  return 0;
}

int CVelmoraTV_Page::SetFullscreen(bool fullscreen) {
  m_bFullscreen = fullscreen;
  return 0;
}

int CVelmoraTV_Page::SetTranslator(IVelmoraMobileSkinTranslator* translator) {
  m_pTranslator = translator;
  return 0;
}

int CVelmoraTV_Page::SetPreviewManager(IVelmoraMobilePreviewManager*) { return 0; }
int CVelmoraTV_Page::SendEvent(IVelmoraEvent*) { return 1; }
int CVelmoraTV_Page::ShowPanelFirst(const char16_t*, bool) { return 0; }
unsigned int CVelmoraTV_Page::CorrectRotation(unsigned int id) { return id; }
// Shifts the id by 6 without a range check: 147 becomes 153 and 150 becomes 156.
unsigned int CVelmoraTV_Page::ArrowCommand(unsigned int id) { return id + 6; }
int CVelmoraTV_Page::UpdateRects() { return 1; }
SRect CVelmoraTV_Page::GetExcludeRect(const SRect&) { return SRect{}; }
void CVelmoraTV_Page::UpdatePosition() {}

VUString CVelmoraTV_Page::GetStatistics() {
  CAutoLock lock(m_mutex);
  return VUString();
}

void CVelmoraTV_Page::Destroy() {}
IVelmoraMediaInteractivity* CVelmoraTV_Page::GetInteractivity() { return nullptr; }
IVelmoraMediaInteractivity* CVelmoraTV_Page::GetInteractivity2() { return nullptr; }
void CVelmoraTV_Page::AnyUserAction() {}
void CVelmoraTV_Page::ReopenEnded() {}
int CVelmoraTV_Page::IsCursor() { return 1; }
SRect CVelmoraTV_Page::GetVideoWindowPosition() { return SRect{}; }
int CVelmoraTV_Page::SetEventDispatcher(IVelmoraEventReceiver*) { return 0; }
int CVelmoraTV_Page::SetVOD(CVelmoraTV_Page*) { return 0; }
int CVelmoraTV_Page::SetBase(IUString*) { return 0; }

void CVelmoraTV_Page::ShowChannels(bool some) {
  if (m_pCommon)
    m_pCommon->SetPropertyEx(nullptr, u"channels.state", UStr(some ? u"channels-some" : u"channels-none").Object(),
                             true);
}

// Both sides are asked for their focus interfaces first. A null argument, or an object without the
// interface, leaves an empty reference, and the test stops before SetMember is called. A negative
// answer from SetMember counts as a refusal.
bool CVelmoraTV_Page::FocusOn(IVelmoraMobileGlyph* container, IVelmoraObject* member) {
  VVelmoraMobileFocusManager manager =
      container ? VVelmoraMobileFocusManager::Query(VelmoraToObject(container)) : VVelmoraMobileFocusManager();
  VVelmoraMobileFocus focus = member ? VVelmoraMobileFocus::Query(member) : VVelmoraMobileFocus();
  return manager && focus && manager->SetMember(focus, false) >= 0;
}
