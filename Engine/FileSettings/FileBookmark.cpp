/*
 * Hands the fields of one bookmark in and out under the bookmark's mutex. A getter builds its
 * return value before the lock is released, so a setter on another thread cannot replace the field
 * halfway through the read. The lock spans one call only: a start and a total read by two calls
 * may belong to different states, while Clone takes its fields in one locked pass.
 */
#include "Engine/FileSettings/FileBookmark.h"

VVelmoraObject CFileBookmark::Clone(bool) {
  CAutoLock lock(m_mutex);
  CFileBookmark* copy = VelmoraNew<CFileBookmark>();
  if (!copy) return VVelmoraObject();
  VVelmoraObject held(copy->QueryInterfaceID(GID_IVelmoraFileBookmark));
  // No other thread has the copy yet, so its fields are filled without taking its own lock.
  copy->m_icon = m_icon;
  copy->m_comments = m_comments;
  copy->m_start = m_start;
  copy->m_total = m_total;
  copy->m_data = m_data;
  copy->m_state = m_state;
  return held;
}

VVelmoraObject CFileBookmark::GetIcon() {
  CAutoLock lock(m_mutex);
  return m_icon;
}

VUString CFileBookmark::GetComments() {
  CAutoLock lock(m_mutex);
  return m_comments;
}

int64_t CFileBookmark::GetStart() {
  CAutoLock lock(m_mutex);
  return m_start;
}

int64_t CFileBookmark::GetTotal() {
  CAutoLock lock(m_mutex);
  return m_total;
}

Var<IVelmoraXMLTag, CVIDTemplate<GID_IVelmoraXMLTag>> CFileBookmark::GetData() {
  CAutoLock lock(m_mutex);
  return m_data;
}

int CFileBookmark::SetIcon(IVelmoraObject* icon) {
  CAutoLock lock(m_mutex);
  m_icon = icon;
  return 0;
}

int CFileBookmark::SetComments(IUString* comments) {
  CAutoLock lock(m_mutex);
  m_comments = comments;
  return 0;
}

int CFileBookmark::SetStart(int64_t start) {
  CAutoLock lock(m_mutex);
  m_start = start;
  return 0;
}

int CFileBookmark::SetTotal(int64_t total) {
  CAutoLock lock(m_mutex);
  m_total = total;
  return 0;
}

int CFileBookmark::SetData(IVelmoraXMLTag* data) {
  CAutoLock lock(m_mutex);
  m_data = data;
  return 0;
}

EPlayState CFileBookmark::GetPlayState() {
  CAutoLock lock(m_mutex);
  return m_state;
}

int CFileBookmark::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  m_state = state;
  return 0;
}
