// SDP text into a media session: never a crash, a hang or a leak; a refused text leaves a
// message, and every accessor of a parsed session answers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Plugins/RTSPStreaming/RTPLib/MediaSession.h"
#include "fuzz/support/FuzzServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  EnsureFuzzServices();
  static UsageEnvironment* env = UsageEnvironment::createNew(*TaskScheduler::createNew());
  const std::string text(reinterpret_cast<const char*>(data), size);
  MediaSession* session = MediaSession::createNew(*env, text.c_str());
  if (!session) {
    if (env->getResultMsg()[0] == '\0') __builtin_trap();
    return 0;
  }
  size_t sum = std::string(session->sessionName()).size() + std::string(session->controlPath()).size();
  MediaSubsessionIterator iter(*session);
  while (MediaSubsession* s = iter.next()) {
    sum += std::string(s->mediumName()).size() + std::string(s->codecName()).size() + s->rtpPayloadFormat() +
           s->rtpTimestampFrequency() + s->numChannels() + std::string(s->fmtp_config()).size() +
           std::string(s->fmtp_spropparametersets()).size() + s->attrVal_unsigned("sizelength") +
           s->videoWidth() + s->connectionEndpointAddress() + (s->isMulticast() ? 1 : 0);
  }
  if (sum == size_t(-1)) __builtin_trap();
  Medium::close(session);
  return 0;
}
