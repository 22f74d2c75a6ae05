// Seek and comment interfaces of media objects, as the diagnostic texts of the string
// constructor read them. Times are signed 64-bit in 100-ns units; negative values mean
// unknown unless an operation says otherwise.
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraString.h"

// A description or statistics text of the object (possibly null).
class IVelmoraComments : public CInherits0 {
 public:
  virtual VUString GetComments() = 0;

 protected:
  ~IVelmoraComments() = default;
};

class IVelmoraStreamTimeSeek : public CInherits0 {
 public:
  virtual int64_t GetTimeDuration() = 0;  // below -1: unknown
  virtual int SetTimePosition(int64_t time, int mode) = 0;
  virtual int64_t GetTimePosition() = 0;

 protected:
  ~IVelmoraStreamTimeSeek() = default;
};

class IVelmoraStreamSampleSeek : public CInherits0 {
 public:
  virtual int64_t GetSampleDuration() = 0;
  virtual int SetSamplePosition(int64_t sample) = 0;
  virtual int64_t GetSamplePosition() = 0;  // negative when unknown

 protected:
  ~IVelmoraStreamSampleSeek() = default;
};

// No class implements it; callers rely on the duration being the second operation
// and the position the fourth.
class IVelmoraStreamPercentSeek : public CInherits0 {
 public:
  virtual int GetPercentSeekCapability() = 0;
  virtual int64_t GetPercentDuration() = 0;
  virtual int SetPercentPosition(int64_t position) = 0;
  virtual int64_t GetPercentPosition() = 0;

 protected:
  ~IVelmoraStreamPercentSeek() = default;
};
