#include "Engine/Plugins/RTSPStreaming/RTSPLib/RTSPClient.h"

#include <arpa/inet.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/Core/VelmoraBase64.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTCP.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPSource.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/CLibraryPort.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/MD5.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/RTSPText.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/SocketPort.h"

using rtsptext::HasControlCharacters;
using rtsptext::HeaderValue;
using rtsptext::LeadingNumber;
using rtsptext::StartsWithNoCase;

namespace {

// The header blocks the client presents itself with; the device-profile addresses are
// placeholders of our own.
constexpr char kHandsetHXAgent[] =
    "User-Agent: RealMedia Player HelixDNAClient/10.0.0.6839 (S60 HX cvs_cays221_20080910:05:00:00utc 10 Sep 2008 "
    "21:23)\r\nx-wap-profile: \"http://profiles.velmora.invalid/uaprof/hx.xml\"\r\nBandwidth: 1432572\r\n";
constexpr char kHandsetAgent[] =
    "User-Agent: RealMedia Player/mc.30.35.01 (s60; epoc_av30_armv5)\r\nx-wap-profile: "
    "\"http://profiles.velmora.invalid/uaprof/mc.xml\"\r\nBandwidth: 298368\r\n";
constexpr char kDesktopAgent[] = "User-Agent: VLC media player (LIVE555 Streaming Media v2007.02.20)\r\n";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  std::string out;
  if (n >= 0 && size_t(n) < sizeof(small)) {
    out.assign(small, size_t(n));
  } else if (n >= 0) {
    out.resize(size_t(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(size_t(n));
  }
  va_end(args);
  return out;
}

// The request with the value of its Authorization header left out, for diagnostics.
std::string Redacted(const std::string& request) {
  std::string out;
  size_t at = 0;
  while (at < request.size()) {
    size_t end = request.find("\r\n", at);
    end = end == std::string::npos ? request.size() : end + 2;
    const std::string line = request.substr(at, end - at);
    out += StartsWithNoCase(line, "Authorization:") ? "Authorization: (not shown)\r\n" : line;
    at = end;
  }
  return out;
}

// "scheme://[user[:password]@]host[:port]" in lower case with the port made explicit:
// what decides whether credentials may follow a redirection.
std::string Origin(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return std::string();
  std::string s = url.substr(0, scheme);
  const size_t hostStart = scheme + 3;
  size_t hostEnd = url.find('/', hostStart);
  if (hostEnd == std::string::npos) hostEnd = url.size();
  std::string authority = url.substr(hostStart, hostEnd - hostStart);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (authority.find(':') == std::string::npos) authority += ":554";
  std::string out = s + "://" + authority;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

RTSPClient* RTSPClient::createNew(UsageEnvironment& env, int verbosityLevel, const char*,
                                  uint16_t tunnelOverHTTPPortNum) {
  return new RTSPClient(env, verbosityLevel, tunnelOverHTTPPortNum);
}

RTSPClient::RTSPClient(UsageEnvironment& env, int verbosityLevel, uint16_t tunnelOverHTTPPortNum)
    : Medium(env),
      fVerbosityLevel(verbosityLevel),
      fTunnelOverHTTPPortNum(tunnelOverHTTPPortNum),
      fResponseBuffer(kResponseBufferSize + 1) {
  // The header block: by the device class's capabilities (a desktop's without the service).
  int caps = kVelmoraDesktopDeviceCaps;
  VVelmoraMobileTVDeviceClass deviceClass(VelmoraCreate);
  if (deviceClass) caps = deviceClass->GetDeviceClassCaps(-1);
  if ((caps & 0x3) && (caps & 0x700)) {
    fUserAgentHeaderStr = kHandsetHXAgent;
  } else if (caps & 0x3) {
    fUserAgentHeaderStr = kHandsetAgent;
  } else {
    fUserAgentHeaderStr = kDesktopAgent;
  }
}

RTSPClient::~RTSPClient() {
  envir().taskScheduler().turnOffBackgroundReadHandling(fInputSocketNum);
  reset();
}

void RTSPClient::setUserAgentString(const char* userAgentStr) {
  if (!userAgentStr || HasControlCharacters(userAgentStr)) return;
  fUserAgentHeaderStr = Format("User-Agent: %s\r\n", userAgentStr);
}

void RTSPClient::resetTCPSockets() {
  if (fInputSocketNum >= 0) {
    envir().taskScheduler().turnOffBackgroundReadHandling(fInputSocketNum);
    closeSock(envir(), fInputSocketNum);
    if (fOutputSocketNum != fInputSocketNum) closeSock(envir(), fOutputSocketNum);
  }
  fInputSocketNum = fOutputSocketNum = -1;
  fTunnelling = false;
}

void RTSPClient::reset() {
  resetTCPSockets();
  fServerAddress = 0;
  fBaseURL.clear();
  fCurrentAuthenticator.reset();
  fKasennaContentType.clear();
  fLastSessionId.clear();
  fTCPStreamIdCount = 0;
}

std::string RTSPClient::createAuthenticatorString(const Authenticator* authenticator, const char* cmd,
                                                  const char* url) const {
  if (!authenticator || !authenticator->realm() || !authenticator->username() || !authenticator->password())
    return std::string();
  if (authenticator->nonce()) {
    const std::string response = authenticator->computeDigestResponse(cmd, url);
    return Format("Authorization: Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", response=\"%s\"\r\n",
                  authenticator->username(), authenticator->realm(), authenticator->nonce(), url, response.c_str());
  }
  if (!fAllowBasicAuthentication) return std::string();  // the password would travel readable
  const std::string credentials = std::string(authenticator->username()) + ":" + authenticator->password();
  return "Authorization: Basic " + velmora::Base64Encode(credentials.data(), credentials.size()) + "\r\n";
}

bool RTSPClient::sendRequest(const std::string& text, const char* tag, bool base64EncodeIfOverHTTP) {
  if (fVerbosityLevel > 0) envir() << "Sending request: " << Redacted(text).c_str() << "\n";
  std::string out = text;
  if (fTunnelling && base64EncodeIfOverHTTP) out = velmora::Base64Encode(text.data(), text.size());
  if (!writeSocket(envir(), fOutputSocketNum, in_addr{}, 0, 0, reinterpret_cast<const unsigned char*>(out.data()),
                   unsigned(out.size()))) {
    envir().setResultErrMsg(Format("%s send() failed: ", tag).c_str());
    return false;
  }
  return true;
}

bool RTSPClient::parseRTSPURL(const char* url, uint32_t& address, uint16_t& portNum, const char** urlSuffix) {
  static const char kPrefix[] = "rtsp://";
  if (!url || std::strlen(url) < 7 || !StartsWithNoCase(url, kPrefix)) {
    envir().setResultMsg("URL is not of the form \"", kPrefix, "\"");
    return false;
  }
  const char* from = url + 7;
  // A user name (and password) before '@', ahead of the first '/'.
  for (const char* p = from; *p && *p != '/'; ++p) {
    if (*p == '@') {
      from = p + 1;
      break;
    }
  }
  char host[100];
  size_t n = 0;
  while (from[n] && from[n] != '/' && from[n] != ':') {
    if (n + 1 >= sizeof(host)) {
      envir().setResultMsg("URL is too long");
      return false;
    }
    host[n] = from[n];
    ++n;
  }
  host[n] = '\0';
  from += n;
  address = v2_inet_addr(host);
  portNum = 554;
  if (*from == ':') {
    ++from;
    if (*from < '0' || *from > '9') {
      envir().setResultMsg("No port number follows ':'");
      return false;
    }
    long port = 0;
    while (*from >= '0' && *from <= '9') {
      port = port * 10 + (*from++ - '0');
      if (port > 65535) break;
    }
    if (port < 1 || port > 65535) {
      envir().setResultMsg("Bad port number");
      return false;
    }
    portNum = uint16_t(port);
  }
  if (urlSuffix) *urlSuffix = from;
  return true;
}

int RTSPClient::openConnectionFromURL(const char* url, Authenticator* authenticator) {
  fBaseURL = url ? url : "";
  uint32_t address = 0;
  uint16_t port = 0;
  const char* suffix = nullptr;
  if (!parseRTSPURL(url, address, port, &suffix)) return -1;
  if (fInputSocketNum >= 0) return fInputSocketNum;  // the connection is reused
  fInputSocketNum = fOutputSocketNum = setupStreamSocket(envir(), 0);
  if (fInputSocketNum < 0) return -1;
  fServerAddress = address;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = address;
  remote.sin_port = htons(fTunnelOverHTTPPortNum ? fTunnelOverHTTPPortNum : port);
  if (address == 0 || connectTo(envir(), fInputSocketNum, remote, 5, kSocketTCP) != 0) {
    envir().setResultErrMsg("connect() failed: ");
    fDescribeStatusCode = 1;
    resetTCPSockets();
    return -1;
  }
  if (fTunnelOverHTTPPortNum != 0 && !setupHTTPTunneling(suffix, authenticator)) {
    resetTCPSockets();
    return -1;
  }
  return fInputSocketNum;
}

bool RTSPClient::setupHTTPTunneling(const char* urlSuffix, Authenticator* authenticator) {
  // The session cookie: MD5 of the time of day and a counter, cut to 23 characters.
  timeval now{};
  envir().gettimeofday(&now);
  uint8_t seed[12];
  const uint32_t words[3] = {uint32_t(now.tv_sec), uint32_t(now.tv_usec), ++fTunnelCounter};
  std::memcpy(seed, words, sizeof(seed));
  const std::string cookie = CMD5::Hex(seed, sizeof(seed)).substr(0, 23);
  const char* suffix = (urlSuffix && *urlSuffix) ? urlSuffix : "/";
  if (HasControlCharacters(suffix)) return false;

  const std::string get = Format("GET %s HTTP/1.0\r\n%s%sx-sessioncookie: %s\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n\r\n",
                                 suffix, createAuthenticatorString(authenticator, "GET", suffix).c_str(),
                                 fUserAgentHeaderStr.c_str(), cookie.c_str());
  if (!sendRequest(get, "HTTP GET", false)) return false;
  SResponse response;
  if (!getResponse("HTTP GET", response, false)) return false;
  if (response.code != 200) {
    checkForAuthenticationFailure(response, authenticator);
    envir().setResultMsg("cannot handle HTTP GET response: ", response.firstLine.c_str());
    return false;
  }
  fOutputSocketNum = setupStreamSocket(envir(), 0);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = fServerAddress;
  remote.sin_port = htons(fTunnelOverHTTPPortNum);
  if (fOutputSocketNum < 0 || connectTo(envir(), fOutputSocketNum, remote, 5, kSocketTCP) != 0) {
    envir().setResultErrMsg("connect() failed: ");
    return false;
  }
  const std::string post = Format(
      "POST %s HTTP/1.0\r\n%s%sx-sessioncookie: %s\r\nx-Accept-Retransmit:our-retransmit\r\nx-Accept-Dynamic-Rate:1\r\n"
      "Content-Type: application/x-rtsp-tunnelled\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
      "Content-Length: 32767\r\nExpires: Sun, 9 Jan 1972 00:00:00 GMT\r\n\r\n",
      suffix, createAuthenticatorString(authenticator, "POST", suffix).c_str(), fUserAgentHeaderStr.c_str(),
      cookie.c_str());
  if (!sendRequest(post, "HTTP POST", false)) return false;
  fTunnelling = true;
  return true;
}

char* RTSPClient::describeURL(const char* url, Authenticator* authenticator, bool allowKasennaProtocol) {
  return describeURL1(url, authenticator, allowKasennaProtocol, 0);
}

char* RTSPClient::describeURL1(const char* url, Authenticator* authenticator, bool allowKasennaProtocol,
                               int redirections) {
  fDescribeStatusCode = 0;
  if (!url || HasControlCharacters(url)) {
    envir().setResultMsg("URL contains control characters");
    fDescribeStatusCode = 2;
    return nullptr;
  }
  // Credentials written in the URL ("rtsp://user[:password]@host/...").
  if (!authenticator) {
    const char* from = StartsWithNoCase(url, "rtsp://") ? url + 7 : nullptr;
    for (const char* p = from; p && *p && *p != '/'; ++p) {
      if (*p != '@') continue;
      const std::string userInfo(from, size_t(p - from));
      const size_t colon = userInfo.find(':');
      const std::string user = userInfo.substr(0, colon);
      const std::string password = colon == std::string::npos ? std::string() : userInfo.substr(colon + 1);
      Authenticator credentials(user.c_str(), password.c_str());
      // The credentials travel in the Authorization header only, never in the request line.
      const std::string plain = std::string(url, size_t(from - url)) + (p + 1);
      char* result = nullptr;
      for (int attempt = 0; attempt < 2 && !result; ++attempt) {
        result = describeURL1(plain.c_str(), &credentials, allowKasennaProtocol, redirections);
        if (!credentials.realm()) break;  // no challenge was learned: a second try would not differ
      }
      if (result) fCurrentAuthenticator = credentials;
      return result;
    }
  }
  if (openConnectionFromURL(url, authenticator) < 0) return nullptr;
  fCurrentAuthenticator.reset();
  char* result = nullptr;
  do {
    const std::string request =
        Format("DESCRIBE %s RTSP/1.0\r\nCSeq: %s\r\n%s%s%s\r\n", url, nextCSeqText().c_str(),
               allowKasennaProtocol ? "Accept: application/x-rtsp-mh, application/sdp\r\n" : "Accept: application/sdp\r\n",
               createAuthenticatorString(authenticator, "DESCRIBE", url).c_str(), fUserAgentHeaderStr.c_str());
    if (!sendRequest(request, "DESCRIBE")) break;
    SResponse response;
    if (!getResponse("DESCRIBE", response, false)) break;
    const bool redirecting = response.code == 301 || response.code == 302;
    if (response.code != 200 && !redirecting) {
      checkForAuthenticationFailure(response, authenticator);
      envir().setResultMsg("cannot handle DESCRIBE response: ", response.firstLine.c_str());
      break;
    }
    long contentLength = 0;
    bool failed = false;
    std::string location;
    for (const std::string& line : response.lines) {
      std::string_view v;
      if (HeaderValue(line, "Content-Length", v)) {
        if (!LeadingNumber(v, contentLength) || contentLength < 0) {
          envir().setResultMsg("Bad \"Content-length:\" header: \"", line.c_str(), "\"");
          failed = true;
          break;
        }
      } else if (HeaderValue(line, "Content-Base", v)) {
        if (HasControlCharacters(v)) {
          envir().setResultMsg("URL contains control characters");
          failed = true;
          break;
        }
        fBaseURL = std::string(v);
      } else if (HeaderValue(line, "Server", v)) {
        if (StartsWithNoCase(v, "Kasenna")) fServerIsKasenna = true;
        if (StartsWithNoCase(v, "WMServer")) fServerIsMicrosoft = true;
      } else if (redirecting && HeaderValue(line, "Location", v)) {
        location = std::string(v);
      }
    }
    if (failed) break;
    if (redirecting) {
      if (location.empty()) {
        envir().setResultMsg("Saw redirection response code, but not a \"Location:\" header");
        break;
      }
      if (redirections >= kMaxRedirections) {
        envir().setResultMsg(Format("Too many redirections (more than %d)", kMaxRedirections).c_str());
        break;
      }
      // Credentials follow only to the same scheme, host and port.
      Authenticator* next = Origin(location) == Origin(url) ? authenticator : nullptr;
      Authenticator kept;
      if (next) {
        kept = *next;
        next = &kept;
      }
      reset();
      result = describeURL1(location.c_str(), next, allowKasennaProtocol, redirections + 1);
      if (result && next && authenticator) *authenticator = kept;
      return result;
    }
    std::string body;
    if (!readBody(response, contentLength, body)) break;
    // Zero bytes would end the text early: they are taken out.
    size_t nulls = 0;
    std::string text;
    text.reserve(body.size());
    for (char c : body) {
      if (c == '\0') {
        ++nulls;
      } else {
        text += c;
      }
    }
    if (nulls > 0)
      envir() << "Warning: " << unsigned(nulls)
              << " invalid 'NULL' bytes were found in (and removed from) the SDP description.\n";
    if (fServerIsKasenna && text.rfind("<MediaDescription>", 0) == 0) {
      // A media description of that server: made into an SDP text, or asked for again.
      std::istringstream in(text);
      std::string token;
      unsigned long long duration = 0;
      long videoPid = 0;
      while (in >> token && token != "</MediaDescription>") {
        if (token == "VideoPid") {
          in >> videoPid;
        } else if (token == "AudioPid") {
          long audioPid;
          in >> audioPid;
        } else if (token == "Duration") {
          in >> duration;
        } else if (token == "TypeSpecificData") {
          in >> token >> fKasennaContentType;
        }
      }
      if (fKasennaContentType == "PARTNER_41_MPEG-4" && !allowKasennaProtocol) {
        result = describeURL1(url, authenticator, true, redirections);
        break;
      }
      const unsigned char* a = reinterpret_cast<const unsigned char*>(&fServerAddress);
      const std::string sdp = Format(
          "v=0\r\no=NoSpacesAllowed 1 1 IN IP4 %u.%u.%u.%u\r\ns=%s\r\nc=IN IP4 %u.%u.%u.%u\r\nt=0 0\r\na=control:*\r\n"
          "a=range:npt=0-%llu\r\nm=video 1554 RAW/RAW/UDP 33\r\na=control:trackID=%ld\r\n",
          a[0], a[1], a[2], a[3], url, a[0], a[1], a[2], a[3], duration / 1000000, videoPid);
      result = strDup(sdp.c_str());
      break;
    }
    result = strDup(text.c_str());
  } while (false);
  if (!result && fDescribeStatusCode == 0) fDescribeStatusCode = 2;
  return result;
}

char* RTSPClient::describeWithPassword(const char* url, const char* username, const char* password,
                                       bool allowKasennaProtocol) {
  if (HasControlCharacters(username) || HasControlCharacters(password)) {
    envir().setResultMsg("Credentials contain control characters");
    return nullptr;
  }
  Authenticator authenticator(username, password);
  char* result = describeURL(url, &authenticator, allowKasennaProtocol);
  if (!result && authenticator.realm()) result = describeURL(url, &authenticator, allowKasennaProtocol);
  if (result) fCurrentAuthenticator = authenticator;
  return result;
}

bool RTSPClient::announceSDPDescription(const char* url, const char* sdpDescription, Authenticator* authenticator) {
  if (!url || !sdpDescription || HasControlCharacters(url)) {
    envir().setResultMsg("URL contains control characters");
    return false;
  }
  if (openConnectionFromURL(url, authenticator) < 0) return false;
  const std::string request = Format(
      "ANNOUNCE %s RTSP/1.0\r\nCSeq: %s\r\nContent-Type: application/sdp\r\n%sContent-length: %zu\r\n\r\n%s", url,
      nextCSeqText().c_str(), createAuthenticatorString(authenticator, "ANNOUNCE", url).c_str(),
      std::strlen(sdpDescription), sdpDescription);
  if (!sendRequest(request, "ANNOUNCE")) return false;
  SResponse response;
  if (!getResponse("ANNOUNCE", response, false)) return false;
  if (response.code != 200) {
    checkForAuthenticationFailure(response, authenticator);
    envir().setResultMsg("cannot handle ANNOUNCE response: ", response.firstLine.c_str());
    return false;
  }
  return true;
}

bool RTSPClient::announceWithPassword(const char* url, const char* sdpDescription, const char* username,
                                      const char* password) {
  if (HasControlCharacters(username) || HasControlCharacters(password)) {
    envir().setResultMsg("Credentials contain control characters");
    return false;
  }
  Authenticator authenticator(username, password);
  bool ok = announceSDPDescription(url, sdpDescription, &authenticator);
  if (!ok && authenticator.realm()) ok = announceSDPDescription(url, sdpDescription, &authenticator);
  if (ok) fCurrentAuthenticator = authenticator;
  return ok;
}

char* RTSPClient::sendOptionsCmd(const char* url, const char* username, const char* password,
                                 Authenticator* authenticator) {
  if (!url || HasControlCharacters(url) || HasControlCharacters(username) || HasControlCharacters(password)) {
    envir().setResultMsg("URL contains control characters");
    return nullptr;
  }
  Authenticator own;
  if (!authenticator && username && password) {
    own.setUsernameAndPassword(username, password);
    authenticator = &own;
  }
  char* result = nullptr;
  for (int attempt = 0; attempt < 2 && !result; ++attempt) {
    if (openConnectionFromURL(url, authenticator) < 0) return nullptr;
    const std::string request = Format("OPTIONS %s RTSP/1.0\r\nCSeq: %s\r\n%s%s\r\n", url, nextCSeqText().c_str(),
                                       createAuthenticatorString(authenticator, "OPTIONS", url).c_str(),
                                       fUserAgentHeaderStr.c_str());
    if (!sendRequest(request, "OPTIONS")) return nullptr;
    SResponse response;
    if (!getResponse("OPTIONS", response, false)) return nullptr;
    if (response.code == 200) {
      std::string publicValue;
      for (const std::string& line : response.lines) {
        std::string_view v;
        if (HeaderValue(line, "Public", v)) publicValue = std::string(v);
      }
      result = strDup(publicValue.c_str());
      break;
    }
    const bool challenged = checkForAuthenticationFailure(response, authenticator);
    envir().setResultMsg("cannot handle OPTIONS response: ", response.firstLine.c_str());
    if (!challenged) break;
  }
  return result;
}

void RTSPClient::constructSubsessionURL(MediaSubsession& subsession, std::string& prefix, std::string& separator,
                                        std::string& suffix) const {
  prefix = fBaseURL;
  suffix = subsession.controlPath();
  // A control path with ':' before any '/' is an absolute URL.
  const size_t colon = suffix.find(':'), slash = suffix.find('/');
  if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
    prefix.clear();
    separator.clear();
    return;
  }
  const bool joined = (!prefix.empty() && prefix.back() == '/') || (!suffix.empty() && suffix.front() == '/');
  separator.assign(joined ? 0 : 1, '/');
}

bool RTSPClient::setupMediaSubsession(MediaSubsession& subsession, bool streamOutgoing, bool streamUsingTCP,
                                      bool forceMulticastOnUnspecified) {
  std::string prefix, separator, suffix;
  constructSubsessionURL(subsession, prefix, separator, suffix);
  if (HasControlCharacters(prefix) || HasControlCharacters(suffix) || HasControlCharacters(fLastSessionId)) {
    envir().setResultMsg("URL contains control characters");
    return false;
  }
  if (fServerIsMicrosoft && StartsWithNoCase(subsession.parentSession().mediaSessionType(), "broadcast"))
    subsession.parentSession().playEndTime() = 0.0;
  const bool rawUDP = std::strcmp(subsession.protocolName(), "UDP") == 0;
  const char* modeStr = streamOutgoing ? ";mode=receive" : "";
  std::string transport;
  if (streamUsingTCP) {
    const unsigned r = fTCPStreamIdCount;
    fTCPStreamIdCount = uint8_t(fTCPStreamIdCount + 2);
    transport = Format(rawUDP ? "Transport: RAW/RAW/UDP%s%s%s=%u-%u\r\n" : "Transport: RTP/AVP%s%s%s=%u-%u\r\n",
                       "/TCP;unicast", modeStr, ";interleaved", r, r + 1);
  } else {
    const unsigned port = subsession.clientPortNum();
    if (port == 0) {
      envir().setResultMsg("Client port number unknown\n");
      return false;
    }
    const uint32_t address = ntohl(subsession.connectionEndpointAddress());
    const bool multicast = (address >= 0xE0000100u && address <= 0xEFFFFFFFu) || (address == 0 && forceMulticastOnUnspecified);
    transport = Format(rawUDP ? "Transport: RAW/RAW/UDP%s%s%s=%u-%u\r\n" : "Transport: RTP/AVP%s%s%s=%u-%u\r\n",
                       multicast ? ";multicast" : ";unicast", modeStr, ";client_port", port, port + 1);
  }
  const std::string firstLine = rawUDP ? Format("SETUP %s%s RTSP/1.0\r\n", prefix.c_str(), separator.c_str())
                                       : Format("SETUP %s%s%s RTSP/1.0\r\n", prefix.c_str(), separator.c_str(),
                                                suffix.c_str());
  const std::string session = fLastSessionId.empty() ? std::string() : Format("Session: %s\r\n", fLastSessionId.c_str());
  const std::string request =
      Format("%sCSeq: %s\r\n%s%s%s%sx-retransmit: our-retransmit\r\nx-dynamic-rate: 1\r\n"
             "x-transport-options: late-tolerance=1.400000\r\n\r\n",
             firstLine.c_str(), nextCSeqText().c_str(), transport.c_str(), session.c_str(),
             createAuthenticatorString(&fCurrentAuthenticator, "SETUP", fBaseURL.c_str()).c_str(),
             fUserAgentHeaderStr.c_str());
  if (!sendRequest(request, "SETUP")) return false;
  SResponse response;
  for (;;) {
    if (!getResponse("SETUP", response)) return false;
    if (response.code != -1) break;
    // A request of the server came first: it is refused, and the answer follows.
    std::string cseq;
    for (const std::string& line : response.lines) {
      std::string_view v;
      if (HeaderValue(line, "CSeq", v)) cseq = std::string(v);
    }
    const bool usable = !cseq.empty() && cseq.size() <= 16 && !HasControlCharacters(cseq);
    const std::string refusal =
        Format("RTSP/1.0 501 Not Implemented\r\nCSeq: %s\r\n\r\n", usable ? cseq.c_str() : "0");
    if (!sendRequest(refusal, "SETUP")) return false;
  }
  std::string sessionId;
  for (const std::string& line : response.lines) {
    std::string_view v;
    if (HeaderValue(line, "Session", v)) {
      const size_t semi = v.find(';');
      std::string_view id = v.substr(0, semi);
      while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.remove_suffix(1);
      if (id.empty() || HasControlCharacters(id)) continue;
      sessionId = std::string(id);
      if (semi != std::string_view::npos) {
        std::string_view rest = v.substr(semi + 1);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        if (StartsWithNoCase(rest, "timeout")) {
          rest.remove_prefix(7);
          while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
          long timeout = 0;
          if (!rest.empty() && rest.front() == '=' && LeadingNumber(rest.substr(1), timeout) && timeout > 0)
            fSessionTimeoutParameter = unsigned(timeout);
        }
      }
      continue;
    }
    if (HeaderValue(line, "Transport", v)) {
      std::string serverAddress;
      uint16_t serverPort = 0;
      unsigned char rtp = subsession.rtpChannelId, rtcp = subsession.rtcpChannelId;
      if (ParseTransportResponse(v, serverAddress, serverPort, rtp, rtcp)) {
        if (!serverAddress.empty() && !HasControlCharacters(serverAddress))
          subsession.setConnectionEndpointName(serverAddress.c_str());
        subsession.serverPortNum = serverPort;
        subsession.rtpChannelId = rtp;
        subsession.rtcpChannelId = rtcp;
      }
    }
  }
  if (sessionId.empty()) {
    envir().setResultMsg("\"Session:\" header is missing in the response");
    return false;
  }
  subsession.setSessionId(sessionId.c_str());
  fLastSessionId = sessionId;
  if (streamUsingTCP) {
    if (subsession.rtpSource()) subsession.rtpSource()->setStreamSocket(fInputSocketNum, subsession.rtpChannelId);
    if (subsession.rtcpInstance())
      subsession.rtcpInstance()->setStreamSocket(fInputSocketNum, subsession.rtcpChannelId);
  }
  return true;
}

namespace {
std::string RangeHeader(double start, double end) {
  if (start < 0) return std::string();
  if (end < 0) return Format("Range: npt=%.3f-\r\n", start);
  return Format("Range: npt=%.3f-%.3f\r\n", start, end);
}
std::string ScaleHeader(float scale, float current) {
  return (scale != 1.0f || current != 1.0f) ? Format("Scale: %f\r\n", double(scale)) : std::string();
}
}  // namespace

bool RTSPClient::playMediaSession(MediaSession& session, double start, double end, float scale) {
  if (fLastSessionId.empty()) {
    envir().setResultMsg("No RTSP session is currently in progress\n");
    return false;
  }
  if (HasControlCharacters(fBaseURL)) {
    envir().setResultMsg("URL contains control characters");
    return false;
  }
  const std::string request = Format(
      "PLAY %s RTSP/1.0\r\nCSeq: %s\r\nSession: %s\r\n%s%s%s%sx-prebuffer: maxtime=2.000000\r\n"
      "x-transport-options: late-tolerance=10\r\n\r\n",
      fBaseURL.c_str(), nextCSeqText().c_str(), fLastSessionId.c_str(), ScaleHeader(scale, session.scale()).c_str(),
      RangeHeader(start, end).c_str(), createAuthenticatorString(&fCurrentAuthenticator, "PLAY", fBaseURL.c_str()).c_str(),
      fUserAgentHeaderStr.c_str());
  if (!sendRequest(request, "PLAY")) return false;
  SResponse response;
  if (!getResponse("PLAY", response)) return false;
  for (const std::string& line : response.lines) {
    std::string_view v;
    if (HeaderValue(line, "Scale", v)) {
      session.scale() = float(std::strtod(std::string(v).c_str(), nullptr));
      break;
    }
  }
  // RTP over UDP leaves the connection to requests of the server: they are refused.
  if (fTCPStreamIdCount == 0)
    envir().taskScheduler().turnOnBackgroundReadHandling(fInputSocketNum, incomingRequestHandler, this);
  return true;
}

bool RTSPClient::playMediaSubsession(MediaSubsession& subsession, double start, double end, float scale,
                                     bool hackForDSS) {
  if (subsession.sessionId()[0] == '\0') {
    envir().setResultMsg("No RTSP session is currently in progress\n");
    return false;
  }
  std::string prefix, separator, suffix;
  if (!hackForDSS && !fServerIsKasenna) constructSubsessionURL(subsession, prefix, separator, suffix);
  if (HasControlCharacters(prefix) || HasControlCharacters(suffix)) {
    envir().setResultMsg("URL contains control characters");
    return false;
  }
  const std::string request = Format(
      "PLAY %s%s%s RTSP/1.0\r\nCSeq: %s\r\nSession: %s\r\n%s%s%s%sx-prebuffer: maxtime=2.000000\r\n"
      "x-transport-options: late-tolerance=10\r\n\r\n",
      prefix.c_str(), separator.c_str(), suffix.c_str(), nextCSeqText().c_str(), subsession.sessionId(),
      ScaleHeader(scale, subsession.scale()).c_str(), RangeHeader(start, end).c_str(),
      createAuthenticatorString(&fCurrentAuthenticator, "PLAY", fBaseURL.c_str()).c_str(), fUserAgentHeaderStr.c_str());
  if (!sendRequest(request, "PLAY")) return false;
  SResponse response;
  if (!getResponse("PLAY", response)) return false;
  for (const std::string& line : response.lines) {
    std::string_view v;
    if (HeaderValue(line, "RTP-Info", v)) {
      while (!v.empty()) {
        const size_t semi = v.find(';');
        std::string_view field = v.substr(0, semi);
        v.remove_prefix(semi == std::string_view::npos ? v.size() : semi + 1);
        long n = 0;
        if (StartsWithNoCase(field, "url=")) {
          const size_t at = field.find("trackID=") != std::string_view::npos ? field.find("trackID=") : field.find("trackid=");
          if (at != std::string_view::npos && LeadingNumber(field.substr(at + 8), n) && n >= 0) {
            subsession.rtpInfo.trackId = unsigned(n);
            subsession.rtpInfo.infoIsNew = true;
          }
        } else if (StartsWithNoCase(field, "seq=") && LeadingNumber(field.substr(4), n) && n >= 0 && n <= 0xFFFF) {
          subsession.rtpInfo.seqNum = uint16_t(n);
        } else if (StartsWithNoCase(field, "rtptime=")) {
          subsession.rtpInfo.timestamp = uint32_t(std::strtoul(std::string(field.substr(8)).c_str(), nullptr, 10));
        }
      }
    } else if (HeaderValue(line, "Scale", v)) {
      subsession.scale() = float(std::strtod(std::string(v).c_str(), nullptr));
    }
  }
  return true;
}

bool RTSPClient::sessionRequest(const char* method, MediaSession* session, MediaSubsession* subsession,
                                const char* extra, bool awaitAnswer) {
  const std::string id = subsession ? subsession->sessionId() : fLastSessionId;
  if (id.empty()) {
    envir().setResultMsg("No RTSP session is currently in progress\n");
    return false;
  }
  std::string url = fBaseURL;
  if (subsession) {
    std::string prefix, separator, suffix;
    constructSubsessionURL(*subsession, prefix, separator, suffix);
    url = prefix + separator + suffix;
  }
  if (HasControlCharacters(url) || HasControlCharacters(id)) {
    envir().setResultMsg("URL contains control characters");
    return false;
  }
  const std::string request =
      Format("%s %s RTSP/1.0\r\nCSeq: %s\r\nSession: %s\r\n%s%s%s\r\n", method, url.c_str(), nextCSeqText().c_str(),
             id.c_str(), extra ? extra : "", createAuthenticatorString(&fCurrentAuthenticator, method, fBaseURL.c_str()).c_str(),
             fUserAgentHeaderStr.c_str());
  if (!sendRequest(request, method)) return false;
  if (awaitAnswer) {
    SResponse response;
    if (!getResponse(method, response)) return false;
  }
  (void)session;
  return true;
}

bool RTSPClient::pauseMediaSession(MediaSession& session) {
  return sessionRequest("PAUSE", &session, nullptr, nullptr, true);
}

bool RTSPClient::pauseMediaSubsession(MediaSubsession& subsession) {
  return sessionRequest("PAUSE", nullptr, &subsession, nullptr, true);
}

bool RTSPClient::recordMediaSubsession(MediaSubsession& subsession) {
  return sessionRequest("RECORD", nullptr, &subsession, "Range: npt=0-\r\n", true);
}

bool RTSPClient::teardownMediaSession(MediaSession& session) {
  // Over TCP the answer is not awaited (it would mingle with the data still coming).
  if (!sessionRequest("TEARDOWN", &session, nullptr, nullptr, fTCPStreamIdCount == 0)) return false;
  MediaSubsessionIterator iter(session);
  while (MediaSubsession* s = iter.next()) s->setSessionId(nullptr);
  fLastSessionId.clear();
  return true;
}

bool RTSPClient::teardownMediaSubsession(MediaSubsession& subsession) {
  if (!sessionRequest("TEARDOWN", nullptr, &subsession, nullptr, fTCPStreamIdCount == 0)) return false;
  subsession.setSessionId(nullptr);
  return true;
}

bool RTSPClient::setMediaSessionParameter(MediaSession& session, const char* parameterName,
                                          const char* parameterValue) {
  if (!parameterName || !parameterValue || HasControlCharacters(parameterName) || HasControlCharacters(parameterValue)) {
    envir().setResultMsg("A parameter holds control characters");
    return false;
  }
  (void)session;
  if (fLastSessionId.empty()) {
    envir().setResultMsg("No RTSP session is currently in progress\n");
    return false;
  }
  const std::string request = Format(
      "SET_PARAMETER %s RTSP/1.0\r\nCSeq: %s\r\nSession: %s\r\n%s%s%s: %s\r\n\r\n", fBaseURL.c_str(),
      nextCSeqText().c_str(), fLastSessionId.c_str(),
      createAuthenticatorString(&fCurrentAuthenticator, "SET_PARAMETER", fBaseURL.c_str()).c_str(),
      fUserAgentHeaderStr.c_str(), parameterName, parameterValue);
  if (HasControlCharacters(fBaseURL)) return false;
  if (!sendRequest(request, "SET_PARAMETER")) return false;
  SResponse response;
  return getResponse("SET_PARAMETER", response);
}

bool RTSPClient::getMediaSessionParameter(MediaSession& session, const char* parameterName, char*& parameterValue) {
  parameterValue = nullptr;
  (void)session;
  if (fLastSessionId.empty()) {
    envir().setResultMsg("No RTSP session is currently in progress\n");
    return false;
  }
  const bool haveName = parameterName && *parameterName;
  if ((haveName && HasControlCharacters(parameterName)) || HasControlCharacters(fBaseURL)) {
    envir().setResultMsg("A parameter holds control characters");
    return false;
  }
  const std::string auth =
      createAuthenticatorString(&fCurrentAuthenticator, "GET_PARAMETER", fBaseURL.c_str());
  const std::string request =
      haveName ? Format("GET_PARAMETER %s RTSP/1.0\r\nCSeq: %s\r\nSession: %s\r\n%s%sContent-type: "
                        "text/parameters\r\nContent-length: %zu\r\n\r\n%s\r\n\r\n",
                        fBaseURL.c_str(), nextCSeqText().c_str(), fLastSessionId.c_str(), auth.c_str(),
                        fUserAgentHeaderStr.c_str(), std::strlen(parameterName) + 2, parameterName)
               : Format("GET_PARAMETER %s RTSP/1.0\r\nCSeq: %s\r\nSession: %s\r\n%s%s\r\n", fBaseURL.c_str(),
                        nextCSeqText().c_str(), fLastSessionId.c_str(), auth.c_str(), fUserAgentHeaderStr.c_str());
  if (!sendRequest(request, "GET_PARAMETER")) return false;
  SResponse response;
  if (!getResponse("GET_PARAMETER", response, false)) return false;
  if (response.code != 200) {
    envir().setResultMsg("cannot handle GET_PARAMETER response: ", response.firstLine.c_str());
    return false;
  }
  long contentLength = 0;
  for (const std::string& line : response.lines) {
    std::string_view v;
    if (HeaderValue(line, "Content-Length", v) && (!LeadingNumber(v, contentLength) || contentLength < 0)) {
      envir().setResultMsg("Bad \"Content-length:\" header: \"", line.c_str(), "\"");
      return false;
    }
  }
  std::string body;
  if (!readBody(response, contentLength, body)) return false;
  if (haveName) {
    const size_t n = std::strlen(parameterName);
    if (StartsWithNoCase(body, parameterName)) {
      size_t at = n;
      const bool nameEndsSpecially =
          (n >= 2 && parameterName[n - 2] == ':') || parameterName[n - 1] == ' ' || parameterName[n - 1] == '\t';
      if (!nameEndsSpecially && body.compare(at, 2, ": ") == 0) at += 2;
      std::string value = body.substr(std::min(at, body.size()));
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
      parameterValue = strDup(value.c_str());
    }
  }
  return true;
}

void RTSPClient::incomingRequestHandler(void* clientData, int) {
  auto* self = static_cast<RTSPClient*>(clientData);
  if (pollSocketNow(self->envir(), self->fInputSocketNum) <= 0) return;
  SResponse request;
  if (!self->getResponse("server request", request, false) || request.code != -1) {
    self->envir().setResultErrMsg("Failed to read response: ");
    self->envir().taskScheduler().turnOffBackgroundReadHandling(self->fInputSocketNum);
    return;
  }
  std::string cseq = "0";
  for (const std::string& line : request.lines) {
    std::string_view v;
    if (HeaderValue(line, "CSeq", v) && v.size() <= 16 && !HasControlCharacters(v)) cseq = std::string(v);
  }
  self->sendRequest(Format("RTSP/1.0 405 Method Not Allowed\r\nCSeq: %s\r\n\r\n", cseq.c_str()), "server request");
}
