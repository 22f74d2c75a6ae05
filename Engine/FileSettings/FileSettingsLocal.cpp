/*
 * Implements the two facades by sending each call through With, which locks the manager, looks up
 * the live record for the facade's identity and runs a small lambda on it. The record is looked up
 * anew on each call, so a facade never works on one that the cache has since dropped. Arrays are
 * copied on the way in and on the way out, so that callers and the live record do not share a
 * container that one could change outside the lock.
 */
#include "Engine/FileSettings/FileSettingsLocal.h"

namespace {

// A copy of a stream array (the streams are filled once and only read).
VSmartArray CopyArray(ISmartArray* a) {
  // Null stays null, so a caller can still tell "no list" from an empty one.
  if (!a) return nullptr;
  VSmartArray copy(VelmoraCreate);
  const int n = a->Count();
  // Only the container is new; the elements are the same objects in the same order. If the
  // container could not be created, the loop does not run and the result is null.
  for (int i = 0; copy && i < n; ++i) copy->Add(a->GetIndexed(i).get());
  return copy;
}

// A copy of a bookmark array with every bookmark cloned.
VSmartArray CopyBookmarks(ISmartArray* a) {
  if (!a) return nullptr;
  VSmartArray copy(VelmoraCreate);
  const int n = a->Count();
  for (int i = 0; copy && i < n; ++i) {
    VVelmoraFileBookmark b = VVelmoraFileBookmark::Query(a->GetIndexed(i).get());
    // An element that is not a bookmark is left out, so the copy can be shorter than the source.
    if (!b) continue;
    // Bookmarks can be edited by whoever holds them, so sharing them would let a caller change the
    // live record without the lock and without marking it changed. An edited bookmark gets back
    // into the record through SetBookmarks.
    VVelmoraObject one = b->Clone(true);
    copy->Add(one.get());
  }
  return copy;
}

}  // namespace

// The lock is held from the lookup until f has returned, as GetActualFileSettings takes no lock
// itself. The plain auto return type hands the result back by value, so no reference into the
// record outlives the lock. Since that type is deduced from the body, this definition has to stay
// above the methods that call it. Two calls in a row are two separate locks: reading a value and
// then setting it is not one atomic step.
template <class F>
auto CFileSettingsLocal::With(F f) {
  CAutoLock lock(m_manager->Lock());
  Var<CFileSettings> r = m_manager->GetActualFileSettings(m_id.get());
  return f(*r.get());
}

bool CFileSettingsLocal::IsSpecialized() {
  // The clock is read before the lock is taken, so the locked part is only the lookup and the
  // test.
  const int64_t now = m_manager->Now();
  return With([now](CFileSettings& r) { return r.IsSpecialized(now); });
}
int64_t CFileSettingsLocal::GetAudioSkew() { return With([](CFileSettings& r) { return r.GetAudioSkew(); }); }
int64_t CFileSettingsLocal::GetTextSkew() { return With([](CFileSettings& r) { return r.GetTextSkew(); }); }
int CFileSettingsLocal::GetZoom() { return With([](CFileSettings& r) { return r.GetZoom(); }); }
SPoint CFileSettingsLocal::GetDelta() { return With([](CFileSettings& r) { return r.GetDelta(); }); }
SSize CFileSettingsLocal::GetAspectRate() { return With([](CFileSettings& r) { return r.GetAspectRate(); }); }
VUString CFileSettingsLocal::GetAttachedAudioFile() {
  return With([](CFileSettings& r) { return r.GetAttachedAudioFile(); });
}
VUString CFileSettingsLocal::GetAttachedTextFile() {
  return With([](CFileSettings& r) { return r.GetAttachedTextFile(); });
}
VUString CFileSettingsLocal::GetComments() { return With([](CFileSettings& r) { return r.GetComments(); }); }
VVelmoraUserStreamInfo CFileSettingsLocal::GetActiveVideoStream() {
  return With([](CFileSettings& r) { return r.GetActiveVideoStream(); });
}
VSmartArray CFileSettingsLocal::GetActiveAudioStreams() {
  // The copy is made inside the lambda, while the lock still keeps other threads from changing the
  // record's array.
  return With([](CFileSettings& r) { return CopyArray(r.GetActiveAudioStreams().get()); });
}
VSmartArray CFileSettingsLocal::GetActiveTextStreams() {
  return With([](CFileSettings& r) { return CopyArray(r.GetActiveTextStreams().get()); });
}
VSmartArray CFileSettingsLocal::GetBookmarks() {
  return With([](CFileSettings& r) { return CopyBookmarks(r.GetBookmarks().get()); });
}
VVelmoraPicture CFileSettingsLocal::GetPicture() { return With([](CFileSettings& r) { return r.GetPicture(); }); }
int CFileSettingsLocal::SetAudioSkew(int64_t v) { return With([v](CFileSettings& r) { return r.SetAudioSkew(v); }); }
int CFileSettingsLocal::SetTextSkew(int64_t v) { return With([v](CFileSettings& r) { return r.SetTextSkew(v); }); }
int CFileSettingsLocal::SetZoom(int v) { return With([v](CFileSettings& r) { return r.SetZoom(v); }); }
int CFileSettingsLocal::SetDelta(SPoint v) { return With([v](CFileSettings& r) { return r.SetDelta(v); }); }
int CFileSettingsLocal::SetAspectRate(SSize v) { return With([v](CFileSettings& r) { return r.SetAspectRate(v); }); }
int CFileSettingsLocal::SetAttachedAudioFile(IUString* v) {
  return With([v](CFileSettings& r) { return r.SetAttachedAudioFile(v); });
}
int CFileSettingsLocal::SetAttachedTextFile(IUString* v) {
  return With([v](CFileSettings& r) { return r.SetAttachedTextFile(v); });
}
int CFileSettingsLocal::SetComments(IUString* v) { return With([v](CFileSettings& r) { return r.SetComments(v); }); }
int CFileSettingsLocal::SetActiveVideoStream(IVelmoraUserStreamInfo* v) {
  return With([v](CFileSettings& r) { return r.SetActiveVideoStream(v); });
}
int CFileSettingsLocal::SetActiveAudioStreams(ISmartArray* v) {
  // The caller's array is copied before the lock is taken. If the caller adds a third stream to an
  // array of two after this call, the record still has two.
  VSmartArray copy = CopyArray(v);
  return With([&copy](CFileSettings& r) { return r.SetActiveAudioStreams(copy.get()); });
}
int CFileSettingsLocal::SetActiveTextStreams(ISmartArray* v) {
  VSmartArray copy = CopyArray(v);
  return With([&copy](CFileSettings& r) { return r.SetActiveTextStreams(copy.get()); });
}
int CFileSettingsLocal::SetBookmarks(ISmartArray* v) {
  // Here the bookmarks themselves are cloned as well, so the caller may go on editing its own
  // after the call.
  VSmartArray copy = CopyBookmarks(v);
  return With([&copy](CFileSettings& r) { return r.SetBookmarks(copy.get()); });
}
int CFileSettingsLocal::SetPicture(IVelmoraPicture* v) { return With([v](CFileSettings& r) { return r.SetPicture(v); }); }

// Works as the settings facade's With does, but on the information record, under the same manager
// lock.
template <class F>
auto CFileThumbInfoLocal::With(F f) {
  CAutoLock lock(m_manager->Lock());
  Var<CFileThumbInfo> r = m_manager->GetActualFileInfo(m_id.get());
  return f(*r.get());
}

int64_t CFileThumbInfoLocal::GetNumFrames() { return With([](CFileThumbInfo& r) { return r.GetNumFrames(); }); }
SSize CFileThumbInfoLocal::GetResolution() { return With([](CFileThumbInfo& r) { return r.GetResolution(); }); }
int64_t CFileThumbInfoLocal::GetDuration() { return With([](CFileThumbInfo& r) { return r.GetDuration(); }); }
int64_t CFileThumbInfoLocal::GetSize() { return With([](CFileThumbInfo& r) { return r.GetSize(); }); }
VVelmoraPicture CFileThumbInfoLocal::GetThumb() { return With([](CFileThumbInfo& r) { return r.GetThumb(); }); }
VVelmoraPictureBuffer CFileThumbInfoLocal::GetProgram(int64_t* time) {
  return With([time](CFileThumbInfo& r) { return r.GetProgram(time); });
}
int CFileThumbInfoLocal::IsPreloaded() { return With([](CFileThumbInfo& r) { return r.IsPreloaded(); }); }
int CFileThumbInfoLocal::SetNumFrames(int64_t v) { return With([v](CFileThumbInfo& r) { return r.SetNumFrames(v); }); }
int CFileThumbInfoLocal::SetResolution(SSize v) { return With([v](CFileThumbInfo& r) { return r.SetResolution(v); }); }
int CFileThumbInfoLocal::SetDuration(int64_t v) { return With([v](CFileThumbInfo& r) { return r.SetDuration(v); }); }
int CFileThumbInfoLocal::SetSize(int64_t v) { return With([v](CFileThumbInfo& r) { return r.SetSize(v); }); }
int CFileThumbInfoLocal::SetThumb(IVelmoraPicture* v) { return With([v](CFileThumbInfo& r) { return r.SetThumb(v); }); }
int CFileThumbInfoLocal::SetPreloaded(int v) { return With([v](CFileThumbInfo& r) { return r.SetPreloaded(v); }); }
int CFileThumbInfoLocal::SetProgram(IVelmoraDataBuffer* data, int64_t time) {
  return With([data, time](CFileThumbInfo& r) { return r.SetProgram(data, time); });
}
int64_t CFileThumbInfoLocal::GetTime() { return With([](CFileThumbInfo& r) { return r.GetTime(); }); }
// The timeout starts afresh from now: SetTimeout(3600) with the clock at 1000 leaves timeout 3600
// and time 1000, whatever the time was before. Both are set under one lock, so no other call sees
// the new timeout with the old time.
void CFileThumbInfoLocal::SetTimeout(int seconds) {
  const int64_t now = m_manager->Now();
  With([seconds, now](CFileThumbInfo& r) {
    r.SetTimeout(seconds);
    r.SetTime(now);
    return 0;
  });
}
bool CFileThumbInfoLocal::IsSpecialized() {
  const int64_t now = m_manager->Now();
  return With([now](CFileThumbInfo& r) { return r.IsSpecialized(now); });
}
