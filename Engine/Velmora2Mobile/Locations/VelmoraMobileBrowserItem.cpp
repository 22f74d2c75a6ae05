/*
 * Holds the values of one browser row between the code that fills it and the code that reads it.
 * The setters store what they are given, unchecked, and can come in any order; the getters hand
 * the stored fields back. Clone makes a second row from the first but leaves some fields at their
 * defaults. Nothing here locks or notifies, so a reader sees whatever was stored last.
 */
#include "Engine/Velmora2Mobile/Locations/VelmoraMobileBrowserItem.h"

int CVelmoraMobileBrowserItem::SetType(EBrowserItemType type) {
  m_type = type;
  return 0;
}
int CVelmoraMobileBrowserItem::SetFullPath(IUString* path) {
  m_fullPath = path;
  return 0;
}
int CVelmoraMobileBrowserItem::SetImage(IVelmoraDIB* image) {
  m_image = image;
  return 0;
}
int CVelmoraMobileBrowserItem::SetImage2(IVelmoraDIB* image) {
  m_image2 = image;
  return 0;
}
int CVelmoraMobileBrowserItem::SetImage3(IVelmoraDIB* image) {
  m_image3 = image;
  return 0;
}
int CVelmoraMobileBrowserItem::SetMainText(IUString* text) {
  m_mainText = text;
  return 0;
}
// The thumb loader's BuildItems stores the same location caption in both this text and the second
// one.
int CVelmoraMobileBrowserItem::SetText1(IUString* text) {
  m_text1 = text;
  return 0;
}
int CVelmoraMobileBrowserItem::SetText2(IUString* text) {
  m_text2 = text;
  return 0;
}
int CVelmoraMobileBrowserItem::SetImageMode(IUString* mode) {
  m_imageMode = mode;
  return 0;
}
int CVelmoraMobileBrowserItem::SetCAPS(uint32_t caps) {
  m_caps = caps;
  return 0;
}
int CVelmoraMobileBrowserItem::SetGroup(int group) {
  m_group = group;
  return 0;
}
int CVelmoraMobileBrowserItem::SetUserDefined(IVelmoraMobileStyle* style) {
  m_userDefined = style;
  return 0;
}
// The value is stored without clamping, so a caller that needs a range has to keep it itself.
int CVelmoraMobileBrowserItem::SetProgress(fixpoint<16> progress) {
  m_progress = progress;
  return 0;
}
int CVelmoraMobileBrowserItem::SetSize(int64_t bytes) {
  m_size = bytes;
  return 0;
}
int CVelmoraMobileBrowserItem::SetDuration(int64_t duration) {
  m_duration = duration;
  return 0;
}
int CVelmoraMobileBrowserItem::SetTime(int64_t time) {
  m_time = time;
  return 0;
}
int CVelmoraMobileBrowserItem::SetBookmark(IVelmoraFileBookmark* bookmark) {
  m_bookmark = bookmark;
  return 0;
}
// Automatic preloading from a browser reads this location back through GetLocation and passes over
// a row where it is empty.
int CVelmoraMobileBrowserItem::SetLocation(IVelmoraContentLocation* location) {
  m_location = location;
  return 0;
}
VVelmoraContentLocation CVelmoraMobileBrowserItem::GetLocation() { return m_location; }

// The three colours are replaced together; to change one, read the others with GetColors first and
// pass them back.
void CVelmoraMobileBrowserItem::SetColors(SRGBColor c1, SRGBColor c2, SRGBColor c3) {
  m_colour1 = c1;
  m_colour2 = c2;
  m_colour3 = c3;
}
void CVelmoraMobileBrowserItem::GetColors(SRGBColor* c1, SRGBColor* c2, SRGBColor* c3) {
  // A null pointer means the caller does not want that colour, so the three tests are independent.
  if (c1) *c1 = m_colour1;
  if (c2) *c2 = m_colour2;
  if (c3) *c3 = m_colour3;
}

EBrowserItemType CVelmoraMobileBrowserItem::GetType() { return m_type; }
VUString CVelmoraMobileBrowserItem::GetFullPath() { return m_fullPath; }
VVelmoraDIB CVelmoraMobileBrowserItem::GetImage() { return m_image; }
VVelmoraDIB CVelmoraMobileBrowserItem::GetImage2() { return m_image2; }
VVelmoraDIB CVelmoraMobileBrowserItem::GetImage3() { return m_image3; }
VUString CVelmoraMobileBrowserItem::GetMainText() { return m_mainText; }
VUString CVelmoraMobileBrowserItem::GetText1() { return m_text1; }
VUString CVelmoraMobileBrowserItem::GetText2() { return m_text2; }
uint32_t CVelmoraMobileBrowserItem::GetCAPS() { return m_caps; }
fixpoint<16> CVelmoraMobileBrowserItem::GetProgress() { return m_progress; }
VUString CVelmoraMobileBrowserItem::GetImageMode() { return m_imageMode; }
VVelmoraFileBookmark CVelmoraMobileBrowserItem::GetBookmark() { return m_bookmark; }
VVelmoraMobileStyle CVelmoraMobileBrowserItem::GetUserDefined() { return m_userDefined; }
int64_t CVelmoraMobileBrowserItem::GetSize() { return m_size; }
int64_t CVelmoraMobileBrowserItem::GetDuration() { return m_duration; }
int64_t CVelmoraMobileBrowserItem::GetTime() { return m_time; }
int CVelmoraMobileBrowserItem::GetGroup() { return m_group; }

// A new field must be added to the assignments below by hand, or clones will silently carry its
// default.
VVelmoraMobileBrowserItem CVelmoraMobileBrowserItem::Clone() {
  CVelmoraMobileBrowserItem* copy = VelmoraNew<CVelmoraMobileBrowserItem>();
  if (!copy) return VVelmoraMobileBrowserItem();
  // The handle held keeps the new object while it is filled and is what gets returned; copy stays
  // as the concrete type because the fields are not reachable through the interface.
  VVelmoraMobileBrowserItem held(copy);
  // The second and third images, the location and the own style stay empty.
  copy->m_type = m_type;
  copy->m_image = m_image;
  copy->m_mainText = m_mainText;
  copy->m_caps = m_caps;
  copy->m_progress = m_progress;
  copy->m_text1 = m_text1;
  copy->m_text2 = m_text2;
  copy->m_imageMode = m_imageMode;
  copy->m_group = m_group;
  copy->m_fullPath = m_fullPath;
  copy->m_bookmark = m_bookmark;
  copy->m_size = m_size;
  copy->m_duration = m_duration;
  copy->m_time = m_time;
  copy->m_colour1 = m_colour1;
  copy->m_colour2 = m_colour2;
  copy->m_colour3 = m_colour3;
  return held;
}
