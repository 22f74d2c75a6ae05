// CFileThumbInfo: cached facts about one file or content item (frames, picture size,
// duration, byte size, thumbnail, programme data with its time, preloaded flag), its
// lifetime and its saver (null for the copies a bank keeps).
//
// IsSpecialized(now): it must hold something; once it has a time and a positive timeout
// it lives while now <= time + timeout s, and a time after now drops it (a time equal
// to now is kept). Clone shares the thumbnail and programme data. Flush hands a changed
// record to its saver; a record with a saver flushes itself when it goes. No lock: used
// under the manager's lock.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/FileSettings/FileRecordCore.h"

class CFileThumbInfo : public CImplements1<IVelmoraObject, CVIDTemplate<GID_IVelmoraObject>, CSimpleVelmoraObject>,
                       public velmora::filesettings::CFileRecordCore {
 public:
  CFileThumbInfo(CFileSettingsSaver* saver, IVelmoraFileID* id) : CFileRecordCore(saver, id) {}
  ~CFileThumbInfo() override { Flush(); }
  static Var<CFileThumbInfo> Make(CFileSettingsSaver* saver, IVelmoraFileID* id);

  int64_t GetNumFrames() const { return m_frames; }
  int64_t GetDuration() const { return m_duration; }
  int64_t GetSize() const { return m_size; }
  SSize GetResolution() const { return m_resolution; }
  int IsPreloaded() const { return m_preloaded; }
  VVelmoraPicture GetThumb() const { return m_thumb; }
  VVelmoraPictureBuffer GetProgram(int64_t* time) const {
    if (time) *time = m_programTime;
    return m_program;
  }

  int SetNumFrames(int64_t v) { return Changed(m_frames = v); }
  int SetResolution(SSize v) { return Changed(m_resolution = v); }
  int SetDuration(int64_t v) { return Changed(m_duration = v); }
  int SetSize(int64_t v) { return Changed(m_size = v); }
  int SetPreloaded(int v) { return Changed(m_preloaded = v); }
  int SetThumb(IVelmoraPicture* v) { return Changed(m_thumb = v); }
  int SetProgram(IVelmoraDataBuffer* data, int64_t time) {
    m_program = data;
    return Changed(m_programTime = time < 0 ? 0 : time);
  }

  bool HasContent() const;
  bool IsSpecialized(int64_t now) const;
  Var<CFileThumbInfo> Clone(CFileSettingsSaver* saver) const;
  void Flush();

 private:
  int64_t m_frames = 0;
  SSize m_resolution;
  int64_t m_duration = 0;
  int64_t m_size = 0;
  VVelmoraPicture m_thumb;
  VVelmoraPictureBuffer m_program;
  int64_t m_programTime = 0;
  int m_preloaded = 0;
};
