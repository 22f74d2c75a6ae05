/*
 * Keeps the cached facts of one file and judges their age; Flush sends a changed record to its
 * saver's information bank.
 */
#include "Engine/FileSettings/FileThumbInfo.h"

#include "Engine/FileSettings/FileSettingsSaver.h"

Var<CFileThumbInfo> CFileThumbInfo::Make(CFileSettingsSaver* saver, IVelmoraFileID* id) {
  return Var<CFileThumbInfo>(VelmoraNew<CFileThumbInfo>(saver, id));
}

// The programme time is left out, so a time without programme data does not keep a record.
bool CFileThumbInfo::HasContent() const {
  return m_frames != 0 || m_duration != 0 || m_size != 0 || m_resolution.width != 0 || m_resolution.height != 0 ||
         m_preloaded != 0 || m_thumb || m_program;
}

bool CFileThumbInfo::IsSpecialized(int64_t now) const {
  if (!HasContent()) return false;
  if (now < 0 || m_time < 0 || m_timeout <= 0) return true;
  if (m_time > now) return false;
  // The end is inclusive: time 1000 and timeout 5 keep the record through 6000 and drop it at
  // 6001. The cast matters because over 2147483 s the product would not fit a 32-bit int.
  return now <= m_time + int64_t(m_timeout) * 1000;
}

Var<CFileThumbInfo> CFileThumbInfo::Clone(CFileSettingsSaver* saver) const {
  Var<CFileThumbInfo> copy = Make(saver, m_id.get());
  if (!copy) return copy;
  CFileThumbInfo& c = *copy.get();
  c.CopyCoreFrom(*this);
  c.m_frames = m_frames;
  c.m_resolution = m_resolution;
  c.m_duration = m_duration;
  c.m_size = m_size;
  c.m_thumb = m_thumb;
  c.m_program = m_program;
  c.m_programTime = m_programTime;
  c.m_preloaded = m_preloaded;
  return copy;
}

void CFileThumbInfo::Flush() {
  if (m_changed && m_saver) m_saver->SaveInfo(this);
  m_changed = false;
}
