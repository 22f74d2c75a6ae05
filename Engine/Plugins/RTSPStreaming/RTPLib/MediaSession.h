// MediaSession and MediaSubsession: one SDP description (RFC 4566) and its media.
//
// MediaSession::createNew parses the text; a description that cannot be used gives null
// and a result message in the environment, never a partial session. The session keeps
// its name, information, connection address, control path, play range, type and scale;
// each "m=" section becomes one MediaSubsession, in order, with its medium name, the
// protocol ("RTP" for RTP/AVP, "UDP" for raw UDP), client port, the first payload type,
// the codec name (upper case) with clock rate and channel count from "a=rtpmap" or the
// static payload table, the "a=fmtp" parameters (names in lower case), control path,
// connection address, bandwidth ("b=AS") and picture size and rate.
//
// Bounds: at most kMaxSDPBytes of text (a NUL byte ends it), kMaxSubsessions media
// sections and kMaxFmtpParameters parameters per medium. Unknown lines and attributes
// are ignored; a first line other than "v=", a line without "=" after its type letter or
// an "m=" line that is not "media port proto format" fails the whole description.
//
// The RTSP client fills in per subsession what SETUP and PLAY answer (session id, server
// endpoint, interleaved channel ids, RTP-Info, scale). The source and the RTCP instance
// of a subsession come from initiate (see MediaSubsession below); its sink belongs to its
// user, who closes it first. Closing the session deinitiates and deletes every subsession.
// Not locked: one session is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Plugins/RTSPStreaming/RTPLib/Media.h"

class MediaSubsession;
class FramedSource;
class MediaSink;
class RTPSource;
class RTCPInstance;

inline constexpr size_t kMaxSDPBytes = size_t(1) << 20;
inline constexpr int kMaxSubsessions = 64;
inline constexpr int kMaxFmtpParameters = 64;

class MediaSession : public Medium {
 public:
  // Null (with a result message) when the text is not a usable description.
  static MediaSession* createNew(UsageEnvironment& env, const char* sdpDescription);

  bool isMediaSession() const override { return true; }
  bool hasSubsessions() const { return !fSubsessions.empty(); }
  int numSubsessions() const { return int(fSubsessions.size()); }

  const char* sessionName() const { return fSessionName.c_str(); }
  const char* sessionDescription() const { return fSessionDescription.c_str(); }
  const char* connectionEndpointName() const { return fConnectionEndpointName.c_str(); }
  const char* controlPath() const { return fControlPath.c_str(); }
  const char* mediaSessionType() const { return fMediaSessionType.c_str(); }
  double& playStartTime() { return fMaxPlayStartTime; }
  double& playEndTime() { return fMaxPlayEndTime; }
  float& scale() { return fScale; }

 protected:
  explicit MediaSession(UsageEnvironment& env);
  ~MediaSession() override;

 private:
  friend class MediaSubsessionIterator;
  bool initializeWithSDP(const char* sdpDescription);

  std::vector<MediaSubsession*> fSubsessions;
  std::string fSessionName;
  std::string fSessionDescription;
  std::string fConnectionEndpointName;
  std::string fControlPath;
  std::string fMediaSessionType;
  double fMaxPlayStartTime = 0.0;
  double fMaxPlayEndTime = 0.0;
  float fScale = 1.0f;
};

class MediaSubsessionIterator {
 public:
  explicit MediaSubsessionIterator(const MediaSession& session) : fOurSession(session) {}
  MediaSubsession* next();  // null after the last
  void reset() { fNextIndex = 0; }

 private:
  const MediaSession& fOurSession;
  size_t fNextIndex = 0;
};

class MediaSubsession {
 public:
  MediaSession& parentSession() const { return fParent; }

  // What the SDP says.
  const char* mediumName() const { return fMediumName.c_str(); }
  const char* protocolName() const { return fProtocolName.c_str(); }
  const char* codecName() const { return fCodecName.c_str(); }
  unsigned char rtpPayloadFormat() const { return fRTPPayloadFormat; }
  unsigned rtpTimestampFrequency() const { return fRTPTimestampFrequency; }
  unsigned numChannels() const { return fNumChannels; }
  const char* controlPath() const { return fControlPath.c_str(); }
  unsigned short clientPortNum() const { return fClientPortNum; }
  unsigned bandwidth() const { return fBandwidth; }  // kbit/s from "b=AS", 0 when absent
  unsigned short videoWidth() const { return fVideoWidth; }
  unsigned short videoHeight() const { return fVideoHeight; }
  unsigned videoFPS() const { return fVideoFPS; }
  double playStartTime() const { return fPlayStartTime; }
  double playEndTime() const { return fPlayEndTime; }

  // The connection address: the medium's "c=" line, else the session's.
  const char* connectionEndpointName() const;
  void setConnectionEndpointName(const char* name) { fConnectionEndpointName = name ? name : ""; }
  // The address as an IPv4 number in network order; 0 when it is not a dotted quad.
  uint32_t connectionEndpointAddress() const;
  bool isMulticast() const;  // 224.0.1.0 to 239.255.255.255

  // "a=fmtp" parameters by lower-case name: the text ("" when absent), a number (0 when
  // absent or not a number), presence with a true value (absent: false).
  const char* attrVal_str(const char* name) const;
  unsigned attrVal_unsigned(const char* name) const;
  int attrVal_int(const char* name) const { return int(attrVal_unsigned(name)); }
  bool attrVal_bool(const char* name) const;
  const char* fmtp_config() const;  // "config", else "configuration"
  const char* fmtp_spropparametersets() const { return attrVal_str("sprop-parameter-sets"); }
  const char* fmtp_mode() const { return attrVal_str("mode"); }
  unsigned fmtp_sizelength() const { return attrVal_unsigned("sizelength"); }
  unsigned fmtp_indexlength() const { return attrVal_unsigned("indexlength"); }
  unsigned fmtp_indexdeltalength() const { return attrVal_unsigned("indexdeltalength"); }
  unsigned fmtp_profile_level_id() const { return attrVal_unsigned("profile-level-id"); }

  // What SETUP and PLAY answer (set by the RTSP client).
  const char* sessionId() const { return fSessionId.c_str(); }
  void setSessionId(const char* id) { fSessionId = id ? id : ""; }
  unsigned short serverPortNum = 0;
  unsigned char rtpChannelId = 255;
  unsigned char rtcpChannelId = 255;
  struct {
    unsigned trackId = 0;
    uint16_t seqNum = 0;
    uint32_t timestamp = 0;
    bool infoIsNew = false;
  } rtpInfo;
  float& scale() { return fScale; }

  // Makes the RTP source for the payload format and its RTCP instance; false (with a
  // result message) when the format has no depacketiser. No socket is made here: the RTSP
  // client binds the source and the RTCP instance to interleaved channels of its own
  // connection (noSockets is accepted for that reason; this layer has no UDP transport).
  // useSpecialRTPoffset is not used.
  bool initiate(int useSpecialRTPoffset = -1, bool noSockets = false);
  // Closes the RTCP instance and the source (the sink stays with its owner).
  void deInitiate();
  RTPSource* rtpSource() const { return fRTPSource; }
  RTCPInstance* rtcpInstance() const { return fRTCPInstance; }
  // Where the frames come from: the RTP source itself.
  FramedSource* readSource() const;

  // Free for the user: the sink that consumes this medium, and any pointer.
  MediaSink* sink = nullptr;
  void* miscPtr = nullptr;

 private:
  friend class MediaSession;
  MediaSubsession(MediaSession& parent);
  ~MediaSubsession();
  bool parseMediaLine(const std::string& value);
  void parseAttribute(const std::string& value);
  void parseRtpmap(const std::string& value);
  void parseFmtp(const std::string& value);
  void setFromStaticPayloadFormat();

  MediaSession& fParent;
  RTPSource* fRTPSource = nullptr;
  RTCPInstance* fRTCPInstance = nullptr;
  std::string fMediumName;
  std::string fProtocolName;
  std::string fCodecName;
  std::string fControlPath;
  std::string fConnectionEndpointName;
  std::string fSessionId;
  std::vector<std::pair<std::string, std::string>> fAttributes;
  unsigned char fRTPPayloadFormat = 0xFF;
  unsigned fRTPTimestampFrequency = 0;
  unsigned fNumChannels = 1;
  unsigned short fClientPortNum = 0;
  unsigned fBandwidth = 0;
  unsigned short fVideoWidth = 0;
  unsigned short fVideoHeight = 0;
  unsigned fVideoFPS = 0;
  double fPlayStartTime = 0.0;
  double fPlayEndTime = 0.0;
  float fScale = 1.0f;
};
