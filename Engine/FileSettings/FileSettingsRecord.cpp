/*
 * Keeps one file's playback choices and judges whether they are worth storing. Flush passes a
 * changed record to its saver, and the destructor flushes too, so releasing the last reference
 * stores pending changes. IsSpecialized builds on HasContent and adds the lifetime, while Clone
 * makes a copy bound to a given saver, or to none.
 */
#include "Engine/FileSettings/FileSettingsRecord.h"

#include "Engine/FileSettings/FileSettingsSaver.h"

int ArrayCount(ISmartArray* array) { return array ? array->Count() : 0; }

CFileSettings::CFileSettings(CFileSettingsSaver* saver, IVelmoraFileID* id)
    : CFileRecordCore(saver, id), m_audioStreams(VelmoraCreate), m_textStreams(VelmoraCreate), m_bookmarks(VelmoraCreate) {}

CFileSettings::~CFileSettings() { Flush(); }

Var<CFileSettings> CFileSettings::Make(CFileSettingsSaver* saver, IVelmoraFileID* id) {
  return Var<CFileSettings>(VelmoraNew<CFileSettings>(saver, id));
}

// Zero values and empty arrays count as nothing chosen. ArrayCount is used because the setters can
// leave an array null.
bool CFileSettings::HasContent() const {
  return m_audioSkew != 0 || m_textSkew != 0 || m_zoom != 0 || m_delta.x != 0 || m_delta.y != 0 ||
         m_aspect.width != 0 || m_aspect.height != 0 || m_audioFile || m_textFile || m_comments || m_videoStream ||
         m_picture || ArrayCount(m_audioStreams.get()) > 0 || ArrayCount(m_textStreams.get()) > 0 ||
         ArrayCount(m_bookmarks.get()) > 0;
}

bool CFileSettings::IsSpecialized(int64_t now) const {
  if (!HasContent()) return false;
  // Without a valid now, a stored time or a positive timeout there is no age to judge, so content
  // alone decides.
  if (now < 0 || m_time < 0 || m_timeout <= 0) return true;
  if (m_time >= now) return false;
  return now < m_time + m_timeout * 1000;
}

Var<CFileSettings> CFileSettings::Clone(CFileSettingsSaver* saver) const {
  Var<CFileSettings> copy = Make(saver, m_id.get());
  if (!copy) return copy;
  CFileSettings& c = *copy.get();
  c.CopyCoreFrom(*this);
  c.m_audioSkew = m_audioSkew;
  c.m_textSkew = m_textSkew;
  c.m_zoom = m_zoom;
  c.m_delta = m_delta;
  c.m_aspect = m_aspect;
  c.m_audioFile = m_audioFile;
  c.m_textFile = m_textFile;
  c.m_comments = m_comments;
  c.m_videoStream = m_videoStream;
  c.m_audioStreams = m_audioStreams;
  c.m_textStreams = m_textStreams;
  c.m_picture = m_picture;
  // Bookmarks go into the array the copy's constructor made, so the two records do not share it;
  // entries that are not bookmarks are skipped.
  if (m_bookmarks && c.m_bookmarks) {
    const int n = m_bookmarks->Count();
    for (int i = 0; i < n; ++i) {
      VVelmoraFileBookmark b = VVelmoraFileBookmark::Query(m_bookmarks->GetIndexed(i).get());
      if (!b) continue;
      VVelmoraObject one = b->Clone(true);
      c.m_bookmarks->Add(one.get());
    }
  }
  return copy;
}

void CFileSettings::Flush() {
  if (m_changed && m_saver) m_saver->SaveSettings(this);
  m_changed = false;
}
