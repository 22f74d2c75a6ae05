// Medium: the base of every object of the RTP layer that lives in an environment
// (sessions, sources, sinks, RTCP instances, the RTSP client). Media are created with
// new by their createNew functions and ended with Medium::close, which deletes them; a
// medium must be closed before its environment is deleted.
#pragma once

#include "Engine/Plugins/RTSPStreaming/RTSPLib/UsageEnvironment.h"

class Medium {
 public:
  static void close(Medium* medium) { delete medium; }
  Medium(const Medium&) = delete;
  Medium& operator=(const Medium&) = delete;

  UsageEnvironment& envir() const { return fEnviron; }

  virtual bool isSource() const { return false; }
  virtual bool isSink() const { return false; }
  virtual bool isRTCPInstance() const { return false; }
  virtual bool isRTSPClient() const { return false; }
  virtual bool isMediaSession() const { return false; }

 protected:
  explicit Medium(UsageEnvironment& env) : fEnviron(env) {}
  virtual ~Medium() = default;

 private:
  UsageEnvironment& fEnviron;
};
