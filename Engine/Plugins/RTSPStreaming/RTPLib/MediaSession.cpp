/*
 * Turns an SDP text into a MediaSession with one MediaSubsession per "m=" line, then opens the RTP
 * source and RTCP instance of a subsession on request. initializeWithSDP walks the lines once:
 * those before the first "m=" describe the session, later ones go to the newest subsession, whose
 * parse methods fill its fields. initiate copies these fields into an SRTPPayloadFormat, so it
 * belongs after parsing. The session owns its subsessions, and each subsession owns its source and
 * RTCP instance, so deleting the session ends them all.
 */
#include "Engine/Plugins/RTSPStreaming/RTPLib/MediaSession.h"

#include "Engine/Plugins/RTSPStreaming/RTPLib/RTCP.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/RTSPText.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPSource.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>

namespace {

using rtsptext::StartsWithNoCase;

// A fallback for media whose lines gave no usable rtpmap; see setFromStaticPayloadFormat.
struct SStaticPayload {
  unsigned char type;
  const char* name;
  unsigned frequency;
  unsigned channels;
};

// RFC 3551's static payload types.
constexpr SStaticPayload kStaticPayloads[] = {
    {0, "PCMU", 8000, 1},   {3, "GSM", 8000, 1},     {4, "G723", 8000, 1},   {5, "DVI4", 8000, 1},
    {6, "DVI4", 16000, 1},  {7, "LPC", 8000, 1},     {8, "PCMA", 8000, 1},   {9, "G722", 8000, 1},
    {10, "L16", 44100, 2},  {11, "L16", 44100, 1},   {12, "QCELP", 8000, 1}, {13, "CN", 8000, 1},
    {14, "MPA", 90000, 1},  {15, "G728", 8000, 1},   {16, "DVI4", 11025, 1}, {17, "DVI4", 22050, 1},
    {18, "G729", 8000, 1},  {25, "CELB", 90000, 1},  {26, "JPEG", 90000, 1}, {28, "NV", 90000, 1},
    {31, "H261", 90000, 1}, {32, "MPV", 90000, 1},   {33, "MP2T", 90000, 1}, {34, "H263", 90000, 1},
};

// The result is a view into the caller's text and lives no longer than that text does.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Converts ASCII letters alone, independent of the locale, which suits protocol keywords.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

// A whole decimal number no larger than max.
bool ParseUnsigned(std::string_view s, uint64_t max, uint64_t& out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The pointer test refuses trailing text, so "12x" fails, and ec reports a value too large for
  // 64 bits. out is written on success alone, which lets callers keep a default in it.
  if (ec != std::errc() || p != s.data() + s.size() || v > max) return false;
  out = v;
  return true;
}

// The leading decimal digits of s (up to max), as live555's "%u" reads them.
bool ParseLeadingUnsigned(std::string_view s, uint64_t max, uint64_t& out) {
  // "2 x" gives 2. Text that starts without a digit leaves an empty piece, which ParseUnsigned
  // refuses.
  size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  return ParseUnsigned(s.substr(0, n), max, out);
}

bool ParseDouble(std::string_view s, double& out) {
  s = Trim(s);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be a number. out may already have been written when trailing text makes
  // this false, so callers pass a local variable.
  return ec == std::errc() && p == s.data() + s.size();
}

// "npt=start-end" (either end may be absent, "now" counts as 0).
bool ParseRange(std::string_view value, double& start, double& end) {
  value = Trim(value);
  if (!StartsWithNoCase(value, "npt")) return false;
  value.remove_prefix(3);
  value = Trim(value);
  if (value.empty() || value.front() != '=') return false;
  value.remove_prefix(1);
  // The first dash separates the ends: "npt=10-20.5" gives 10 and 20.5, and "npt=0-" gives an end
  // of 0, which stands for no stated end. Clock forms such as 0:01:30 are refused by ParseDouble.
  const size_t dash = value.find('-');
  if (dash == std::string_view::npos) return false;
  std::string_view a = Trim(value.substr(0, dash)), b = Trim(value.substr(dash + 1));
  double s = 0, e = 0;
  if (!a.empty() && a != "now" && !ParseDouble(a, s)) return false;
  if (!b.empty() && !ParseDouble(b, e)) return false;
  // Stored after both ends have parsed, so a bad range changes neither output.
  start = s;
  end = e;
  return true;
}

// The value of an attribute line "a=<name>:<value>" when it has that name.
bool AttributeValue(const std::string& line, std::string_view name, std::string_view& value) {
  std::string_view l(line);
  if (!StartsWithNoCase(l, name)) return false;
  l.remove_prefix(name.size());
  // The colon must follow at once, so "range" does not match a longer name that merely begins with
  // it. The value is a view into line, which must outlive it.
  if (l.empty() || l.front() != ':') return false;
  value = l.substr(1);
  return true;
}

// "IN IP4 <address>[/<ttl>[/<count>]]": the address.
std::string ConnectionAddress(std::string_view value) {
  value = Trim(value);
  if (!StartsWithNoCase(value, "IN IP4 ")) return std::string();
  value.remove_prefix(7);
  value = Trim(value);
  const size_t slash = value.find_first_of("/ \t");
  return std::string(value.substr(0, slash));
}

}  // namespace

MediaSession* MediaSession::createNew(UsageEnvironment& env, const char* sdpDescription) {
  MediaSession* session = new MediaSession(env);
  // On failure the reason is in the environment's result message and the half-built session is
  // deleted with the subsessions it already holds.
  if (!session->initializeWithSDP(sdpDescription)) {
    delete session;
    return nullptr;
  }
  return session;
}

MediaSession::MediaSession(UsageEnvironment& env) : Medium(env) {}

MediaSession::~MediaSession() {
  // Each subsession closes its source and RTCP instance as it goes, so pointers taken from them
  // end here too.
  for (MediaSubsession* s : fSubsessions) delete s;
}

bool MediaSession::initializeWithSDP(const char* sdpDescription) {
  if (!sdpDescription) {
    envir().setResultMsg("No SDP description was given");
    return false;
  }
  // Looking one byte past the limit tells a text of exactly the limit from a longer one, without
  // scanning an endless string.
  const size_t length = strnlen(sdpDescription, kMaxSDPBytes + 1);
  if (length > kMaxSDPBytes) {
    envir().setResultMsg("The SDP description is too large");
    return false;
  }
  std::string_view text(sdpDescription, length);
  MediaSubsession* current = nullptr;  // the medium whose lines follow
  bool first = true;
  while (!text.empty()) {
    // CR, LF and CRLF all end a line, and a run of them counts as one end, so blank lines vanish.
    size_t end = text.find_first_of("\r\n");
    std::string_view lineView = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
    if (lineView.empty()) continue;
    std::string line(lineView);
    if (line.size() < 2 || line[1] != '=') {
      envir().setResultMsg("Invalid SDP line: ", line.substr(0, 200).c_str());
      return false;
    }
    const char type = line[0];
    std::string value = line.substr(2);
    // The version line must come first; its value is not examined.
    if (first) {
      if (type != 'v') {
        envir().setResultMsg("The SDP description does not begin with \"v=\"");
        return false;
      }
      first = false;
      continue;
    }
    if (type == 'm') {
      if (int(fSubsessions.size()) >= kMaxSubsessions) {
        envir().setResultMsg("The SDP description has too many media");
        return false;
      }
      current = new MediaSubsession(*this);
      // Stored before its line is parsed, so that the session's destructor frees it when the line
      // turns out to be bad.
      fSubsessions.push_back(current);
      if (!current->parseMediaLine(value)) {
        envir().setResultMsg("Bad SDP \"m=\" line: ", line.substr(0, 200).c_str());
        return false;
      }
      continue;
    }
    // Once a medium has begun, its lines no longer reach the session-level switch below. Unknown
    // line types are ignored on both levels.
    if (current) {
      switch (type) {
        case 'c':
          current->fConnectionEndpointName = ConnectionAddress(value);
          break;
        case 'b':
          if (StartsWithNoCase(value, "AS:")) {
            uint64_t kbps = 0;
            // Bandwidth is taken from the "AS:" form, and an unreadable number keeps the earlier
            // value.
            if (ParseUnsigned(Trim(std::string_view(value).substr(3)), 0xFFFFFFFFu, kbps)) current->fBandwidth = unsigned(kbps);
          }
          break;
        case 'a':
          current->parseAttribute(value);
          break;
        default:
          break;
      }
      continue;
    }
    // Session level.
    std::string_view v;
    switch (type) {
      case 's':
        fSessionName = value;
        break;
      case 'i':
        fSessionDescription = value;
        break;
      case 'c':
        fConnectionEndpointName = ConnectionAddress(value);
        break;
      case 'a':
        if (AttributeValue(value, "control", v)) {
          fControlPath = std::string(Trim(v));
        } else if (AttributeValue(value, "range", v)) {
          double s = 0, e = 0;
          if (ParseRange(v, s, e)) {
            fMaxPlayStartTime = s;
            fMaxPlayEndTime = e;
          }
        } else if (AttributeValue(value, "type", v)) {
          fMediaSessionType = std::string(Trim(v));
        }
        break;
      default:
        break;
    }
  }
  if (first) {
    envir().setResultMsg("The SDP description does not begin with \"v=\"");
    return false;
  }
  for (MediaSubsession* s : fSubsessions) {
    // Has to wait until all lines are read, because an rtpmap follows its "m=" line. A dynamic
    // payload type without rtpmap keeps an empty codec name, and initiate refuses it.
    if (s->fCodecName.empty()) s->setFromStaticPayloadFormat();
    // A medium's range widens the session's.
    if (s->fPlayEndTime > fMaxPlayEndTime) fMaxPlayEndTime = s->fPlayEndTime;
  }
  return true;
}

MediaSubsession* MediaSubsessionIterator::next() {
  // Null marks the end. The subsessions handed out still belong to the session.
  if (fNextIndex >= fOurSession.fSubsessions.size()) return nullptr;
  return fOurSession.fSubsessions[fNextIndex++];
}

MediaSubsession::MediaSubsession(MediaSession& parent) : fParent(parent) {}

MediaSubsession::~MediaSubsession() { deInitiate(); }

bool MediaSubsession::initiate(int, bool) {
  // Calling it again while a source exists succeeds without creating a second one. After a failure
  // the source is still null, so another attempt is possible.
  if (fRTPSource) return true;
  if (fCodecName.empty()) {
    fParent.envir().setResultMsg("Codec is unspecified");
    return false;
  }
  SRTPPayloadFormat format;
  format.codecName = fCodecName;
  format.timestampFrequency = fRTPTimestampFrequency;
  format.channels = fNumChannels;
  format.sizeLength = attrVal_unsigned("sizelength");
  format.indexLength = attrVal_unsigned("indexlength");
  format.indexDeltaLength = attrVal_unsigned("indexdeltalength");
  format.ctsDeltaLength = attrVal_unsigned("ctsdeltalength");
  format.dtsDeltaLength = attrVal_unsigned("dtsdeltalength");
  format.randomAccessIndication = attrVal_unsigned("randomaccessindication");
  format.streamStateIndication = attrVal_unsigned("streamstateindication");
  format.auxiliaryDataSizeLength = attrVal_unsigned("auxiliarydatasizelength");
  format.constantDuration = attrVal_unsigned("constantduration");
  format.mode = fmtp_mode();
  format.config = fmtp_config();
  const char* cpresent = attrVal_str("cpresent");
  // attrVal_str gives an empty string rather than null for a missing name, so the dereference is
  // valid. Absent means true, "cpresent=0" means false.
  format.cpresent = *cpresent == '\0' || attrVal_unsigned("cpresent") != 0;  // RFC 3016: 1 by default
  fRTPSource = RTPSource::createNew(fParent.envir(), format, fRTPPayloadFormat);
  if (!fRTPSource) return false;
  fRTCPInstance = RTCPInstance::createNew(fParent.envir(), fBandwidth, nullptr, fRTPSource);
  return true;
}

void MediaSubsession::deInitiate() {
  // The RTCP instance was created with a pointer to the source, so it goes first. Clearing both
  // pointers allows repeated calls, the destructor's among them, since deleting null does nothing.
  Medium::close(fRTCPInstance);
  fRTCPInstance = nullptr;
  Medium::close(fRTPSource);
  fRTPSource = nullptr;
}

FramedSource* MediaSubsession::readSource() const { return fRTPSource; }

bool MediaSubsession::parseMediaLine(const std::string& value) {
  // "<media> <port>[/<count>] <proto> <format> ..."
  std::vector<std::string_view> words;
  std::string_view rest(value);
  // Stops after the fourth word, so of several listed formats the first becomes the payload type:
  // "video 0 RTP/AVP 96 97" gives 96.
  while (!rest.empty() && words.size() < 4) {
    rest = Trim(rest);
    if (rest.empty()) break;
    const size_t sp = rest.find_first_of(" \t");
    words.push_back(rest.substr(0, sp));
    rest.remove_prefix(sp == std::string_view::npos ? rest.size() : sp);
  }
  if (words.size() < 4) return false;
  fMediumName = std::string(words[0]);
  uint64_t port = 0;
  // A port count is cut off: "5004/2" gives 5004.
  std::string_view portText = words[1].substr(0, words[1].find('/'));
  if (!ParseUnsigned(portText, 65535, port)) return false;
  fClientPortNum = uint16_t(port);
  const std::string proto = Upper(words[2]);
  if (proto == "RTP/AVP" || proto == "RTP/AVP/TCP" || proto == "RTP/AVP/UDP" || proto == "RTP/SAVP") {
    fProtocolName = "RTP";
  } else if (proto == "RAW/RAW/UDP" || proto == "UDP" || proto == "MP2T/H2221/UDP") {
    fProtocolName = "UDP";
  } else {
    return false;
  }
  uint64_t format = 0;
  // RTP payload types have seven bits, hence the limit of 127. The rtpmap, fmtp and framesize
  // attributes are matched against this number later.
  if (!ParseUnsigned(words[3], 127, format)) return false;
  fRTPPayloadFormat = uint8_t(format);
  return true;
}

void MediaSubsession::parseAttribute(const std::string& value) {
  std::string_view v;
  if (AttributeValue(value, "rtpmap", v)) {
    parseRtpmap(std::string(v));
  } else if (AttributeValue(value, "fmtp", v)) {
    parseFmtp(std::string(v));
  } else if (AttributeValue(value, "control", v)) {
    fControlPath = std::string(Trim(v));
  } else if (AttributeValue(value, "range", v)) {
    double s = 0, e = 0;
    if (ParseRange(v, s, e)) {
      fPlayStartTime = s;
      fPlayEndTime = e;
    }
  } else if (AttributeValue(value, "x-dimensions", v)) {
    const size_t comma = v.find(',');
    uint64_t w = 0, h = 0;
    // Both numbers must parse before either is stored, so width and height change together.
    if (comma != std::string_view::npos && ParseUnsigned(Trim(v.substr(0, comma)), 65535, w) &&
        ParseUnsigned(Trim(v.substr(comma + 1)), 65535, h)) {
      fVideoWidth = uint16_t(w);
      fVideoHeight = uint16_t(h);
    }
  } else if (AttributeValue(value, "framesize", v)) {
    // "<format> <width>-<height>"
    v = Trim(v);
    const size_t sp = v.find_first_of(" \t");
    uint64_t format = 0, w = 0, h = 0;
    // A size given for another payload type is left alone.
    if (sp == std::string_view::npos || !ParseUnsigned(v.substr(0, sp), 127, format) || format != fRTPPayloadFormat)
      return;
    std::string_view size = Trim(v.substr(sp));
    const size_t dash = size.find('-');
    if (dash != std::string_view::npos && ParseUnsigned(size.substr(0, dash), 65535, w) &&
        ParseUnsigned(size.substr(dash + 1), 65535, h)) {
      fVideoWidth = uint16_t(w);
      fVideoHeight = uint16_t(h);
    }
  } else if (AttributeValue(value, "framerate", v) || AttributeValue(value, "x-framerate", v)) {
    double fps = 0;
    // The fraction is cut, so 29.97 becomes 29. The comparisons also refuse nan and infinity,
    // which from_chars can deliver and which must not reach the conversion to unsigned.
    if (ParseDouble(v, fps) && fps >= 0 && fps < 1e6) fVideoFPS = unsigned(fps);
  }
}

void MediaSubsession::parseRtpmap(const std::string& value) {
  // "<format> <name>/<clock rate>[/<channels>]"; only for this medium's payload type.
  std::string_view v = Trim(value);
  const size_t sp = v.find_first_of(" \t");
  uint64_t format = 0;
  // A medium may list several formats, each with its own rtpmap; the others must not overwrite the
  // codec of the chosen one.
  if (sp == std::string_view::npos || !ParseUnsigned(v.substr(0, sp), 127, format) || format != fRTPPayloadFormat)
    return;
  std::string_view encoding = Trim(v.substr(sp));
  const size_t slash = encoding.find('/');
  if (slash == std::string_view::npos || slash == 0) return;
  uint64_t rate = 0;
  std::string_view rest = encoding.substr(slash + 1);
  const size_t slash2 = rest.find('/');
  // Nothing has been stored yet, so a bad rate leaves the codec name empty and the static table
  // can still fill it.
  if (!ParseUnsigned(Trim(rest.substr(0, slash2)), 0xFFFFFFFFu, rate)) return;
  // One channel is assumed when the third part is absent or unreadable: "96 mpeg4-generic/44100/2"
  // gives MPEG4-GENERIC, 44100 and 2, while "96 H264/90000" gives 1.
  uint64_t channels = 1;
  if (slash2 != std::string_view::npos && !ParseLeadingUnsigned(Trim(rest.substr(slash2 + 1)), 255, channels))
    channels = 1;
  fCodecName = Upper(encoding.substr(0, slash));
  fRTPTimestampFrequency = unsigned(rate);
  fNumChannels = unsigned(channels);
}

void MediaSubsession::parseFmtp(const std::string& value) {
  // "<format> <name>=<value>;<name>=<value>..."
  std::string_view v = Trim(value);
  const size_t sp = v.find_first_of(" \t");
  uint64_t format = 0;
  if (sp == std::string_view::npos || !ParseUnsigned(v.substr(0, sp), 127, format) || format != fRTPPayloadFormat)
    return;
  std::string_view params = v.substr(sp);
  while (!params.empty()) {
    const size_t semi = params.find(';');
    std::string_view param = Trim(params.substr(0, semi));
    params.remove_prefix(semi == std::string_view::npos ? params.size() : semi + 1);
    if (param.empty()) continue;
    // Splits at the first equals sign, so a value that itself ends in "==", as base64 text can,
    // stays whole.
    const size_t eq = param.find('=');
    // Names are stored in lower case because the attrVal functions look them up that way. Values
    // keep their case.
    std::string name = Lower(Trim(param.substr(0, eq)));
    // A parameter without an equals sign gets an empty value, which attrVal_bool reads as true.
    std::string val(eq == std::string_view::npos ? std::string_view() : Trim(param.substr(eq + 1)));
    if (name.empty()) continue;
    auto it = std::find_if(fAttributes.begin(), fAttributes.end(), [&](const auto& a) { return a.first == name; });
    if (it != fAttributes.end()) {
      // The last value of a repeated name wins, also across several fmtp lines. Replacing still
      // works when the list is full, whereas new names are then dropped.
      it->second = std::move(val);
    } else if (int(fAttributes.size()) < kMaxFmtpParameters) {
      fAttributes.emplace_back(std::move(name), std::move(val));
    }
  }
}

void MediaSubsession::setFromStaticPayloadFormat() {
  // A type that is not in the table leaves the fields as they were.
  for (const SStaticPayload& p : kStaticPayloads) {
    if (p.type == fRTPPayloadFormat) {
      fCodecName = p.name;
      fRTPTimestampFrequency = p.frequency;
      fNumChannels = p.channels;
      return;
    }
  }
}

const char* MediaSubsession::connectionEndpointName() const {
  // The medium's own address goes before the session's. The pointer refers to the stored string
  // and ends with its owner.
  return fConnectionEndpointName.empty() ? fParent.connectionEndpointName() : fConnectionEndpointName.c_str();
}

uint32_t MediaSubsession::connectionEndpointAddress() const {
  in_addr a{};
  // The result is in network byte order. Host names are not resolved: they give 0, as does a
  // missing address.
  if (inet_pton(AF_INET, connectionEndpointName(), &a) != 1) return 0;
  return a.s_addr;
}

bool MediaSubsession::isMulticast() const {
  const uint32_t a = ntohl(connectionEndpointAddress());
  return a >= 0xE0000100u && a <= 0xEFFFFFFFu;
}

const char* MediaSubsession::attrVal_str(const char* name) const {
  if (!name) return "";
  // The result is not null: a missing name and a name without a value both give an empty string. A
  // found value points into fAttributes.
  const std::string key = Lower(name);
  for (const auto& a : fAttributes)
    if (a.first == key) return a.second.c_str();
  return "";
}

unsigned MediaSubsession::attrVal_unsigned(const char* name) const {
  uint64_t v = 0;
  // Reads leading digits, so "1024 x" gives 1024. A missing name, text without digits and a number
  // beyond 32 bits all give 0, which callers cannot tell from a real 0.
  if (!ParseLeadingUnsigned(attrVal_str(name), 0xFFFFFFFFu, v)) return 0;
  return unsigned(v);
}

bool MediaSubsession::attrVal_bool(const char* name) const {
  // Presence alone counts as true, so a bare name is enough, while "name=0" is false.
  if (!name) return false;
  const std::string key = Lower(name);
  for (const auto& a : fAttributes)
    if (a.first == key) return a.second.empty() || attrVal_unsigned(name) != 0;
  return false;
}

const char* MediaSubsession::fmtp_config() const {
  const char* c = attrVal_str("config");
  // The longer name is tried when "config" is missing or empty; the result may be empty but not
  // null.
  return *c ? c : attrVal_str("configuration");
}
