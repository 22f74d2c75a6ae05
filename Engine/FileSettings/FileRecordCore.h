// CFileRecordCore: what both kinds of per-file record hold beside their content: the
// file's identity, the saver that stores the record (null for the copies a bank keeps),
// the lifetime (time stored in ms since 1970, -1 until stored; timeout in seconds) and
// the changed flag that every setter raises.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraFileSettings.h"

class CFileSettingsSaver;

namespace velmora::filesettings {

class CFileRecordCore {
 public:
  VVelmoraFileID GetFileID() const { return m_id; }
  // The record under another identity (the live record of a renamed file).
  void SetFileID(IVelmoraFileID* id) { m_id = id; }
  int64_t GetTime() const { return m_time; }
  int GetTimeout() const { return int(m_timeout); }
  int SetTime(int64_t v) { return Changed(m_time = v); }
  int SetTimeout(int v) { return Changed(m_timeout = v); }
  bool IsChanged() const { return m_changed; }
  void SetNotChangedState() { m_changed = false; }

 protected:
  CFileRecordCore(CFileSettingsSaver* saver, IVelmoraFileID* id) : m_saver(saver), m_id(id) {}
  ~CFileRecordCore() = default;

  template <class T>
  int Changed(const T&) {
    m_changed = true;
    return 0;
  }
  // What a clone takes over besides the identity: lifetime and changed flag.
  void CopyCoreFrom(const CFileRecordCore& other) {
    m_changed = other.m_changed;
    m_time = other.m_time;
    m_timeout = other.m_timeout;
  }

  bool m_changed = false;
  CFileSettingsSaver* m_saver;
  VVelmoraFileID m_id;
  int64_t m_time = -1;
  int64_t m_timeout = 0;
};

}  // namespace velmora::filesettings
