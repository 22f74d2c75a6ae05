// SDP texts through the RTSP module's media typing: every medium of a parsed description
// gets its type (the configuration parsers, base 64 of sprop-parameter-sets and the
// analysers on outside bytes) without a crash, a leak or a read past the text; and the
// whole text as sprop-parameter-sets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Plugins/RTSPStreaming/RTPLib/MediaSession.h"
#include "Engine/Plugins/RTSPStreaming/RTSPMediaTypes.h"
#include "fuzz/support/FuzzServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  EnsureFuzzServices();
  static UsageEnvironment* env = UsageEnvironment::createNew(*TaskScheduler::createNew());
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> record;
  if (ParseSpropParameterSets(text.c_str(), &record) && record.size() < 6) __builtin_trap();
  MediaSession* session = MediaSession::createNew(*env, text.c_str());
  if (!session) return 0;
  VVelmoraMediaTypeAnalizerManager analyser(VelmoraCreate);
  MediaSubsessionIterator iter(*session);
  while (MediaSubsession* s = iter.next()) {
    SRTSPMediaType t = RTSPMediaTypeOf(*s, analyser.get());
    if (t.type && !t.type->CreateDShowType()) __builtin_trap();
  }
  Medium::close(session);
  return 0;
}
