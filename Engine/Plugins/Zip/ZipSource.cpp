/*
 * Presents one archive member as a source stream, forwarding reads and positioning to the member
 * context under the source's lock; SetContext must succeed before the other calls have anything to
 * work on.
 */
#include "Engine/Plugins/Zip/ZipSource.h"

using namespace velmora;

CZipSource::CZipSource() = default;

CZipSource::~CZipSource() {
  m_member.Release();
  m_archive.Release();
}

int CZipSource::SetContext(CZArcContext* archive, IString* member) {
  CAutoLock lock(m_mutex);
  m_archive = archive;
  m_member.Release();
  if (archive && member) m_member = archive->CreateZFile(member->m_pText, member->m_iLength);
  return m_member ? 1 : 0;
}

int CZipSource::ReadData(void* buffer, int size, int* read) {
  CAutoLock lock(m_mutex);
  if (read) *read = 0;
  if (!m_member) return kStreamFailed;
  if (size < 0) return kStreamBadArgument;
  // A null buffer moves the position forward without delivering bytes, and the count is reported
  // just the same.
  const int count = buffer ? m_member->Read(buffer, size) : m_member->Skip(size);
  if (count < 0) return count;
  if (read) *read = count;
  // Zero bytes mean the end only if some were asked for; a request for none succeeds anywhere,
  // even at the end.
  return count == 0 && size > 0 ? kStreamEndOfData : kStreamOK;
}

int64_t CZipSource::GetBinDuration() {
  CAutoLock lock(m_mutex);
  return m_member ? m_member->GetSize() : -1;
}

int CZipSource::SetBinPosition(int64_t position) {
  CAutoLock lock(m_mutex);
  return m_member ? m_member->SetPosition(position) : kStreamFailed;
}

int64_t CZipSource::GetBinPosition() {
  CAutoLock lock(m_mutex);
  return m_member ? m_member->GetPosition() : -1;
}
