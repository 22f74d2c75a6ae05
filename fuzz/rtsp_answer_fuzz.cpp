// RTSP answer text as the client reads it: the header block's end, the status line or a
// request of the server, Transport headers and authentication challenges. Never a crash,
// a hang or a leak; a parsed answer's lines all come from the block.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Plugins/RTSPStreaming/RTSPLib/RTSPAnswer.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/RTSPText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 40000) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t leading = 0;
  const size_t end = RTSPHeaderEnd(text, leading);
  const std::string block = end == std::string::npos ? text : text.substr(leading, end - leading);
  RTSPAnswer answer;
  std::string error;
  if (!ParseRTSPAnswer(block, answer, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  size_t total = answer.firstLine.size();
  for (const std::string& line : answer.lines) {
    total += line.size();
    std::string_view value;
    if (rtsptext::HeaderValue(line, "Transport", value)) {
      std::string address;
      uint16_t port = 0;
      unsigned char rtp = 255, rtcp = 255;
      ParseTransportResponse(value, address, port, rtp, rtcp);
      if (address.size() > line.size()) __builtin_trap();
    }
    long n = 0;
    if (rtsptext::HeaderValue(line, "Content-Length", value)) rtsptext::LeadingNumber(value, n);
  }
  if (total > block.size()) __builtin_trap();
  Authenticator authenticator;
  if (ParseAuthenticationChallenge(answer.lines, authenticator) && authenticator.realm() &&
      rtsptext::HasControlCharacters(authenticator.realm()))
    __builtin_trap();
  return 0;
}
