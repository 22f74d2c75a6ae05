/*
 * Answers for a location that has nothing special to offer: many operations ignore their arguments
 * and return a null object or a fixed code, so a subclass overrides just what it can do.
 * GetLocationTypeIDBase is built on two virtual calls and follows a subclass's type id and base.
 * The generation counter is reached through a getter and a setter that both take m_mutex.
 */
#include "Engine/Plugins/ContentLocation/ContentLocation.h"

// Only the generation comes across, read through GetGeneration so that the other object's lock is
// held during the read. The base classes are default-constructed, so the new location has a lock
// of its own.
CContentLocation::CContentLocation(CContentLocation& other) { m_generation = other.GetGeneration(); }

// Without a base the result is the type id alone. Type id "tvlist" with base "a" would give
// "tvlist/a".
VUString CContentLocation::GetLocationTypeIDBase() {
  VUString id = CStringOperator::UFromBufferConst(GetLocationTypeID());
  VUString base = GetBase();
  if (!base) return id;
  return id + u"/" + base;
}

VUString CContentLocation::GetPreviewURL(bool) { return VUString(); }
void CContentLocation::UpdateURLs(IVelmoraContentLocation*) {}

// The title is looked up by its English key, with the same word as the default; a group outside
// these three gives a null text.
VUString CContentLocation::GetLocationGroupName(ELocationGroupName group) {
  switch (group) {
    case eLocationGroupInformation:
      return BaseTranslateDef("Information", u"Information");
    case eLocationGroupBookmarks:
      return BaseTranslateDef("Bookmarks", u"Bookmarks");
    case eLocationGroupContents:
      return BaseTranslateDef("Contains", u"Contains");
  }
  return VUString();
}

int CContentLocation::GetLock() { return kLocationNoLock; }
void CContentLocation::SetXMLPost(IVelmoraXMLTag*) {}
void CContentLocation::SetXMLViewData(ISmartBank*) {}
void CContentLocation::SetXMLView(EXMLView, IVelmoraXMLTag*) {}
VVelmoraXMLTag CContentLocation::GetXMLView(EXMLView, VSmartBank*, VSmartBank*) { return VVelmoraXMLTag(); }
VVelmoraXMLTag CContentLocation::GetXMLAction() { return VVelmoraXMLTag(); }
int CContentLocation::OnXMLAction(IVelmoraXMLTag*, IVelmoraContentLocationHelper*) { return kLocationNotSupported; }
void CContentLocation::SetBaseLocation(IVelmoraContentLocation*) {}
void CContentLocation::SetBase(IUString*) {}
VUString CContentLocation::GetBase() { return VUString(); }
VUString CContentLocation::GetString(IUString* text, bool) { return VUString(text); }
VUString CContentLocation::GetText() { return VUString(); }
int CContentLocation::GetBlog(VSmartArray*, VSmartArray*) { return kLocationNotSupported; }
void CContentLocation::SetThumbnail(IVelmoraDIB*, bool) {}
VVelmoraMobileTVProgram CContentLocation::GetProgram() { return VVelmoraMobileTVProgram(); }
VVelmoraMobileTVProgramDay CContentLocation::GetCurrentProgram() { return VVelmoraMobileTVProgramDay(); }
void CContentLocation::GetLayout(SLocationLayout*) {}

void CContentLocation::SetGeneration(int generation) {
  CAutoLock lock(m_mutex);
  m_generation = generation;
}

int CContentLocation::GetGeneration() {
  CAutoLock lock(m_mutex);
  return m_generation;
}

// Returns without writing *done, so the caller's value stays as it was.
int CContentLocation::Preload(int, bool*, IVelmoraContentLocationHelper*) { return kLocationNotSupported; }
int CContentLocation::CancelPreload(IVelmoraContentLocationHelper*) { return 0; }
int CContentLocation::GetReaction(EContentLocationField) { return kReactionNone; }
void CContentLocation::Compress(uint32_t) {}
void CContentLocation::SetLocationSettings(const SLocationSettings*) {}
void CContentLocation::GetLink(SLocationLink*) {}
int CContentLocation::CancelGetSubLocations() { return 0; }
