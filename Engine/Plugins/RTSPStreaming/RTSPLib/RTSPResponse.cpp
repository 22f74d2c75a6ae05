// Reading the RTSP client's answers: peek, find the header block's end, consume exactly
// the header block; requests of the server; status lines; bodies; authentication
// challenges.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "Engine/Plugins/RTSPStreaming/RTSPLib/RTSPClient.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/RTSPText.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/SocketPort.h"

using rtsptext::HeaderValue;
using rtsptext::LeadingNumber;
using rtsptext::StartsWithNoCase;

namespace {

// Bytes waiting on a socket (buffered or not) beyond the first `seen` ones (already
// peeked), waiting up to ms for more; -1 when the socket is gone or closed.
int WaitForBytes(UsageEnvironment& env, int socketNum, int ms, size_t seen = 0) {
  // Bytes beyond the ones already peeked are reported without a wait: with 120 bytes waiting and
  // 100 seen, the result is 20. The poll made here does not wait itself, so the time spent is
  // bounded by ms alone.
  const int n = pollSocketNow(env, socketNum);
  if (n < 0) return -1;
  if (size_t(n) > seen) return int(size_t(n) - seen);
  IInetSocket* socket = env.socket(socketNum);
  if (!socket || ms <= 0) return 0;
  int count = 0;
  const int r = socket->PollTime(&count, ms);
  if (r == velmora::kSocketStreamDataReady) {
    // The count is taken afresh after the wait, because the result must leave out the `seen`
    // bytes. Being woken without anything new gives 0, which callers treat like a timeout.
    const int now = pollSocketNow(env, socketNum);
    return now > 0 && size_t(now) > seen ? int(size_t(now) - seen) : 0;
  }
  return r == -4 ? -1 : 0;
}

}  // namespace

// Gives the index just behind the empty line, counted from the start of text and so including the
// leading line ends, whose number goes into `leading`. For "\r\nRTSP/1.0 200 OK\r\n\r\n" leading
// is 2 and the result 21, so the block itself is 19 characters long.
size_t RTSPHeaderEnd(const std::string& text, size_t& leading) {
  leading = 0;
  while (leading < text.size() && (text[leading] == '\r' || text[leading] == '\n')) ++leading;
  if (leading == text.size()) return std::string::npos;
  // The search starts behind the first real character, so line ends left over in front of an
  // answer are not taken for its closing empty line.
  const size_t end = text.find("\r\n\r\n", leading + 1);
  return end == std::string::npos ? end : end + 4;
}

namespace {

// Splits at LF and drops one CR before it, so lines ended by a bare LF are read too. The first
// line is handed out separately, and reading stops at the first empty line after it.
void SplitLines(const std::string& block, std::string& first, std::vector<std::string>& lines) {
  lines.clear();
  size_t at = 0;
  bool isFirst = true;
  while (at < block.size()) {
    size_t end = block.find('\n', at);
    if (end == std::string::npos) end = block.size();
    std::string line = block.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    if (isFirst) {
      first = line;
      isFirst = false;
    } else if (line.empty()) {
      break;
    } else {
      lines.push_back(line);
    }
  }
}

// "METHOD URL RTSP/x.y": the first line of a request.
bool IsRequestLine(const std::string& line) {
  // Both the method and the URL must be non-empty. "OPTIONS * RTSP/1.0" passes, while "RTSP/1.0
  // 200 OK" fails because its third word is "OK"; this tells a request from a status line.
  const size_t a = line.find(' ');
  if (a == std::string::npos || a == 0) return false;
  const size_t b = line.find(' ', a + 1);
  if (b == std::string::npos || b == a + 1) return false;
  return line.compare(b + 1, 5, "RTSP/") == 0;
}

}  // namespace

// Returns the length of the header block left in fResponseText, or 0 on failure. The first byte is
// really consumed, to tell an interleaved frame from an answer; everything behind it is only
// peeked until the end of the block is known. A body or RTP data behind the block therefore stays
// in the stream.
unsigned RTSPClient::getResponse1() {
  UsageEnvironment& env = envir();
  const int sock = fInputSocketNum;
  fResponseText.clear();
  std::string text;
  // Interleaved frames in front of the answer are read and dropped.
  bool haveFirstByte = false;
  bool discarded = false;
  for (;;) {
    if (WaitForBytes(env, sock, kResponseWaitMs) <= 0) break;
    unsigned char c;
    if (readSocket(env, sock, &c, 1) != 1) break;
    if (c != '$') {
      text += char(c);
      haveFirstByte = true;
      break;
    }
    unsigned char head[3];
    if (readSocketExact(env, sock, head, 3) != 3) return 0;
    // A frame is '$', a channel byte and a two-byte length, high byte first: 0x05 0x78 means 1400
    // bytes. Exactly that many must be dropped, or the next byte tested for '$' would come from
    // the middle of a packet.
    const unsigned size = unsigned(head[1]) << 8 | head[2];
    if (readSocketExact(env, sock, nullptr, size) != int(size)) return 0;
    env << "Discarding interleaved RTP or RTCP packet (" << size << " bytes, channel id " << unsigned(head[0])
        << ")\n";
    discarded = true;
  }
  if (!haveFirstByte && !discarded) return 0;

  // Peek behind the first byte until the header block is complete, the buffer is full or
  // nothing more comes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kResponseWaitMs);
  // `peeked` counts only bytes still in the stream, while text may also hold the consumed first
  // byte. The two differ by one in the usual case and must not be mixed up.
  size_t peeked = 0, leading = 0, end = std::string::npos;
  const size_t room = kResponseBufferSize - 1;
  while (text.size() < room) {
    // One deadline covers all rounds, so an answer trickling in does not extend it. Once it has
    // passed, the wait is 0 and only bytes that are already there are taken.
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    const int waiting = WaitForBytes(env, sock, left > 0 ? left : 0, peeked);
    if (waiting <= 0) break;
    const unsigned n = unsigned(std::min<size_t>(size_t(waiting), room - text.size()));
    const int got = readSocketLocal(env, sock, reinterpret_cast<unsigned char*>(fResponseBuffer.data()), n);
    if (got <= 0) break;
    text.append(fResponseBuffer.data(), size_t(got));
    peeked += size_t(got);
    // The whole text is searched again after each peek, since the closing CR LF CR LF may be split
    // between two of them.
    end = RTSPHeaderEnd(text, leading);
    if (end != std::string::npos) break;
  }
  // The peeks moved the read position forward; it is rolled back here so that the consuming read
  // below starts right behind the first byte.
  flushSocketBuffer(env, sock, true);
  if (text.empty() || (peeked == 0 && text.size() <= 1)) {
    env.setResultMsg("RTSP response was truncated");
  }
  if (end == std::string::npos) {
    // Whatever was peeked is consumed; the answer cannot be used.
    if (peeked) readSocketBuffer(env, sock, nullptr, unsigned(peeked));
    env.setResultMsg("We received a response not ending with <CR><LF><CR><LF>");
    return 0;
  }
  // The first byte has already left the stream, so one less is consumed. With end at 21 and that
  // byte read, 20 bytes are taken.
  const size_t fromStream = end - (haveFirstByte ? 1 : 0);
  if (fromStream) readSocketBuffer(env, sock, nullptr, unsigned(fromStream));
  fResponseText = text.substr(leading, end - leading);
  return unsigned(fResponseText.size());
}

// Sets code to the status, or to -1 for a request of the server, whose body length then stands in
// requestBodyLength. On false, error holds the text for the result message.
bool ParseRTSPAnswer(const std::string& block, RTSPAnswer& out, std::string& error) {
  out = RTSPAnswer();
  out.text = block;
  SplitLines(block, out.firstLine, out.lines);
  // A request of the server where an answer was expected.
  if (IsRequestLine(out.firstLine)) {
    // A request line counts as a request only together with a CSeq header. Without one the line
    // goes on to the status check, where a second word that is not a number is refused.
    bool haveCSeq = false;
    long length = 0;
    for (const std::string& line : out.lines) {
      std::string_view v;
      if (HeaderValue(line, "CSeq", v)) haveCSeq = true;
      if (HeaderValue(line, "Content-Length", v) && !LeadingNumber(v, length)) length = -1;
    }
    if (haveCSeq) {
      // The length decides how much getResponse reads past, so a missing number, a negative one or
      // one above 20000 is refused instead of being used.
      if (length < 0 || length > long(RTSPClient::kResponseBufferSize)) {
        error = "Bad \"Content-length:\" header in a request of the server";
        return false;
      }
      out.code = -1;
      out.requestBodyLength = length;
      return true;
    }
  }
  // The status: the second word of the status line.
  const size_t sp = out.firstLine.find(' ');
  long code = 0;
  // Negative codes are refused, which keeps -1 free as the mark for a request of the server.
  if (sp == std::string::npos || !LeadingNumber(std::string_view(out.firstLine).substr(sp + 1), code) || code < 0) {
    error = "no response code in line: \"" + out.firstLine + "\"";
    return false;
  }
  out.code = int(code);
  return true;
}

// True does not by itself mean a 200: a request of the server also gives true, with code -1, even
// when checkFor200Response is set. Callers must look at the code before using the answer. With the
// check off they also see other statuses, such as the 401 that checkForAuthenticationFailure
// needs.
bool RTSPClient::getResponse(const char* tag, SResponse& response, bool checkFor200Response) {
  response = SResponse();
  if (getResponse1() == 0) {
    envir().setResultErrMsg("Failed to read response: ");
    return false;
  }
  if (fVerbosityLevel > 0) envir() << "Received " << tag << " response: " << fResponseText.c_str() << "\n";
  std::string error;
  if (!ParseRTSPAnswer(fResponseText, response, error)) {
    envir().setResultMsg(error.c_str());
    return false;
  }
  if (response.code == -1) {
    // The request's body is read past.
    if (response.requestBodyLength > 0 &&
        readSocketExact(envir(), fInputSocketNum, nullptr, unsigned(response.requestBodyLength)) !=
            int(response.requestBodyLength)) {
      envir().setResultErrMsg("Failed to read response: ");
      return false;
    }
    return true;
  }
  if (checkFor200Response && response.code != 200) {
    envir().setResultMsg(tag, ": cannot handle response: ", response.firstLine.c_str());
    return false;
  }
  return true;
}

// Must follow getResponse directly, while the body is next in the stream. A length of zero or less
// gives true and an empty body; the body is complete only when the result is true.
bool RTSPClient::readBody(const SResponse& response, long contentLength, std::string& body) {
  body.clear();
  if (contentLength <= 0) return true;
  const size_t headerSize = response.text.size();
  // Header block and body share one limit of 20000 bytes: behind a 500-byte header at most 19500
  // are accepted. The subtraction cannot wrap, because getResponse1 never yields a block above
  // 19999 bytes. The test comes before the resize, so a huge announced length allocates nothing.
  if (size_t(contentLength) > kResponseBufferSize - headerSize) {
    char text[200];
    std::snprintf(text, sizeof(text),
                  "Read buffer size (%u) is too small for \"Content-length:\" %ld (need a buffer size of >= %lu bytes\n",
                  kResponseBufferSize, contentLength, (unsigned long)(headerSize + size_t(contentLength)));
    envir().setResultMsg(text);
    return false;
  }
  body.resize(size_t(contentLength));
  // The body may still be on its way: wait for each part within the answer's time.
  size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kResponseWaitMs);
  while (got < body.size()) {
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    // No `seen` count is passed here, unlike in getResponse1, because each read consumes its
    // bytes.
    if (WaitForBytes(envir(), fInputSocketNum, left > 0 ? left : 0) <= 0) break;
    const int n = readSocket(envir(), fInputSocketNum, reinterpret_cast<unsigned char*>(body.data()) + got,
                             unsigned(body.size() - got));
    if (n <= 0) break;
    got += size_t(n);
  }
  if (got < body.size()) {
    envir().setResultErrMsg("Failed to read response: ");
    return false;
  }
  return true;
}

// True means that the authenticator now holds the server's realm, and its nonce for Digest, so
// that the request can be repeated with credentials.
bool RTSPClient::checkForAuthenticationFailure(const SResponse& response, Authenticator* authenticator) {
  if (!authenticator || response.code != 401) return false;
  return ParseAuthenticationChallenge(response.lines, *authenticator);
}

bool ParseAuthenticationChallenge(const std::vector<std::string>& lines, Authenticator& authenticator) {
  // A Digest challenge is taken before a Basic one, wherever they stand.
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& line : lines) {
      std::string_view v;
      if (!HeaderValue(line, "WWW-Authenticate", v)) continue;
      // Takes the text between the key, which ends in an opening quote, and the next quote. From
      // `Digest realm="cam", nonce="ab12"` it yields cam and ab12. A missing closing quote or a
      // control character makes the challenge unusable, since these values go back into a request
      // header.
      auto quoted = [&](std::string_view key, std::string& out) {
        const size_t at = v.find(key);
        if (at == std::string_view::npos) return false;
        const size_t start = at + key.size();
        const size_t close = v.find('"', start);
        if (close == std::string_view::npos) return false;
        out = std::string(v.substr(start, close - start));
        return !rtsptext::HasControlCharacters(out);
      };
      std::string realm, nonce;
      if (pass == 0 && StartsWithNoCase(v, "Digest ") && quoted("realm=\"", realm) && quoted("nonce=\"", nonce)) {
        authenticator.setRealmAndNonce(realm.c_str(), nonce.c_str());
        return true;
      }
      if (pass == 1 && StartsWithNoCase(v, "Basic ") && quoted("realm=\"", realm)) {
        // The null nonce is what sets a Basic challenge apart from a Digest one in the
        // authenticator.
        authenticator.setRealmAndNonce(realm.c_str(), nullptr);
        return true;
      }
    }
  }
  return false;
}

// Reads the fields between semicolons in whatever order they come and ignores unknown ones. The
// port and channel ids are written as their fields are met, even if the result is false, and keep
// the caller's values when a field is absent.
bool ParseTransportResponse(std::string_view value, std::string& serverAddress, uint16_t& serverPort,
                            unsigned char& rtpChannelId, unsigned char& rtcpChannelId) {
  // An answer counts as multicast until a "unicast" field is met.
  bool isMulticast = true, haveInterleaved = false, haveServerPort = false, haveDestination = false, havePort = false;
  std::string source, destination;
  uint16_t multicastPort = 0;
  while (!value.empty()) {
    const size_t semi = value.find(';');
    std::string_view field = value.substr(0, semi);
    value.remove_prefix(semi == std::string_view::npos ? value.size() : semi + 1);
    while (!field.empty() && (field.front() == ' ' || field.front() == '\t')) field.remove_prefix(1);
    if (field.empty()) continue;
    long a = 0, b = 0;
    if (StartsWithNoCase(field, "server_port=") && LeadingNumber(field.substr(12), a) && a >= 0 && a <= 0xFFFF) {
      serverPort = uint16_t(a);
      haveServerPort = true;
    } else if (StartsWithNoCase(field, "source=")) {
      source = std::string(field.substr(7));
    } else if (StartsWithNoCase(field, "interleaved=") && LeadingNumber(field.substr(12), a)) {
      const size_t dash = field.find('-');
      // Both channel numbers are needed and each must fit one byte: "interleaved=0-1" gives 0 and
      // 1, while "interleaved=2" is ignored.
      if (dash != std::string_view::npos && LeadingNumber(field.substr(dash + 1), b) && a >= 0 && a <= 255 &&
          b >= 0 && b <= 255) {
        rtpChannelId = uint8_t(a);
        rtcpChannelId = uint8_t(b);
        haveInterleaved = true;
      }
    } else if (field == "unicast") {
      isMulticast = false;
    } else if (StartsWithNoCase(field, "destination=")) {
      destination = std::string(field.substr(12));
      haveDestination = true;
    } else if (StartsWithNoCase(field, "port=") && LeadingNumber(field.substr(5), a) && a >= 0 && a <= 0xFFFF) {
      multicastPort = uint16_t(a);
      havePort = true;
    }
  }
  if (isMulticast && haveDestination && havePort) {
    serverAddress = destination;
    serverPort = multicastPort;
    return true;
  }
  if (haveInterleaved || haveServerPort) {
    // The address is empty when the server named no source, so the caller has to be ready for
    // that.
    serverAddress = source;
    return true;
  }
  return false;
}

