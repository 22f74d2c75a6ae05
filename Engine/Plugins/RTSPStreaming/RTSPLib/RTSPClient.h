// RTSPClient: RTSP/1.0 (RFC 2326) to one media server, synchronously, over the layer's
// engine sockets.
//
// Requests: DESCRIBE, SETUP, PLAY and TEARDOWN for the streaming module, and OPTIONS,
// ANNOUNCE, PAUSE, RECORD, GET_PARAMETER and SET_PARAMETER. Every request carries a fixed
// header block that presents the client as one of three players, chosen by the device
// class (IVelmoraMobileTVDeviceClass caps; without that service a desktop's); SETUP asks
// for retransmission and dynamic rate, PLAY for a 2-second prebuffer. CSeq numbers count
// from 1 per client.
//
// Answers are read by peeking: the client looks at the waiting bytes, finds the empty
// line and consumes exactly the header block (and a body it needs), so interleaved RTP
// behind an answer stays in the socket stream for the RTP reader. Interleaved frames
// before an answer are skipped; a request of the server in place of an answer is read
// with its body (during SETUP it is answered 501 and the real answer read next). Over TCP
// a TEARDOWN answer is not awaited. An answer waits at most kResponseWaitMs.
//
// Safety: DESCRIBE follows at most kMaxRedirections redirections; credentials go along
// only when scheme, host and port stay the same. A 401 with Digest is answered once with
// RFC 2069's digest; Basic credentials are sent only when setAllowBasicAuthentication
// allowed them. URLs, control paths, session ids, credentials and parameters holding
// control characters are refused before any request or SDP text is made from them.
// Diagnostics (verbosity above 0) never carry an Authorization value.
//
// Failures answer false or null and leave a result message in the environment. The client
// is used by one thread at a time (the session's); it is a Medium ended with close.
#pragma once

#include <string>
#include <vector>

#include "Engine/Plugins/RTSPStreaming/RTPLib/MediaSession.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/Authenticator.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/RTSPAnswer.h"

class RTSPClient : public Medium {
 public:
  static constexpr unsigned kResponseBufferSize = 20000;
  static constexpr int kMaxRedirections = 10;
  static constexpr int kResponseWaitMs = 10000;

  static RTSPClient* createNew(UsageEnvironment& env, int verbosityLevel = 0, const char* applicationName = nullptr,
                               uint16_t tunnelOverHTTPPortNum = 0);
  bool isRTSPClient() const override { return true; }

  // The SDP text (new[], the caller frees it) or null.
  char* describeURL(const char* url, Authenticator* authenticator = nullptr, bool allowKasennaProtocol = false);
  char* describeWithPassword(const char* url, const char* username, const char* password,
                             bool allowKasennaProtocol = false);
  bool announceSDPDescription(const char* url, const char* sdpDescription, Authenticator* authenticator = nullptr);
  bool announceWithPassword(const char* url, const char* sdpDescription, const char* username, const char* password);
  // The Public header's value (new[]) or null.
  char* sendOptionsCmd(const char* url, const char* username = nullptr, const char* password = nullptr,
                       Authenticator* authenticator = nullptr);

  bool setupMediaSubsession(MediaSubsession& subsession, bool streamOutgoing = false, bool streamUsingTCP = false,
                            bool forceMulticastOnUnspecified = false);
  bool playMediaSession(MediaSession& session, double start = 0.0, double end = -1.0, float scale = 1.0f);
  bool playMediaSubsession(MediaSubsession& subsession, double start = 0.0, double end = -1.0, float scale = 1.0f,
                           bool hackForDSS = false);
  bool pauseMediaSession(MediaSession& session);
  bool pauseMediaSubsession(MediaSubsession& subsession);
  bool recordMediaSubsession(MediaSubsession& subsession);
  bool teardownMediaSession(MediaSession& session);
  bool teardownMediaSubsession(MediaSubsession& subsession);
  bool setMediaSessionParameter(MediaSession& session, const char* parameterName, const char* parameterValue);
  // The value (new[]) in parameterValue.
  bool getMediaSessionParameter(MediaSession& session, const char* parameterName, char*& parameterValue);

  // Replaces the header block with "User-Agent: <text>\r\n".
  void setUserAgentString(const char* userAgentStr);
  void setAllowBasicAuthentication(bool allow) { fAllowBasicAuthentication = allow; }

  // 0 success, 1 connection failed, 2 DESCRIBE failed.
  int describeStatus() const { return fDescribeStatusCode; }
  unsigned sessionTimeoutParameter() const { return fSessionTimeoutParameter; }
  int socketNum() const { return fInputSocketNum; }
  const char* lastSessionId() const { return fLastSessionId.c_str(); }
  const char* userAgentBlock() const { return fUserAgentHeaderStr.c_str(); }

 protected:
  RTSPClient(UsageEnvironment& env, int verbosityLevel, uint16_t tunnelOverHTTPPortNum);
  ~RTSPClient() override;

 private:
  typedef RTSPAnswer SResponse;

  char* describeURL1(const char* url, Authenticator* authenticator, bool allowKasennaProtocol, int redirections);
  void reset();
  void resetTCPSockets();
  int openConnectionFromURL(const char* url, Authenticator* authenticator);
  bool parseRTSPURL(const char* url, uint32_t& address, uint16_t& portNum, const char** urlSuffix);
  bool setupHTTPTunneling(const char* urlSuffix, Authenticator* authenticator);
  bool sendRequest(const std::string& text, const char* tag, bool base64EncodeIfOverHTTP = true);
  std::string createAuthenticatorString(const Authenticator* authenticator, const char* cmd, const char* url) const;
  unsigned getResponse1();
  bool getResponse(const char* tag, SResponse& response, bool checkFor200Response = true);
  bool readBody(const SResponse& response, long contentLength, std::string& body);
  bool checkForAuthenticationFailure(const SResponse& response, Authenticator* authenticator);
  void constructSubsessionURL(MediaSubsession& subsession, std::string& prefix, std::string& separator,
                              std::string& suffix) const;
  bool sessionRequest(const char* method, MediaSession* session, MediaSubsession* subsession, const char* extra,
                      bool awaitAnswer);
  static void incomingRequestHandler(void* clientData, int mask);
  std::string nextCSeqText() { return std::to_string(++fCSeq); }

  int fVerbosityLevel;
  uint16_t fTunnelOverHTTPPortNum;
  int fInputSocketNum = -1;
  int fOutputSocketNum = -1;
  uint32_t fServerAddress = 0;
  std::string fBaseURL;
  std::string fUserAgentHeaderStr;
  Authenticator fCurrentAuthenticator;
  unsigned char fTCPStreamIdCount = 0;
  std::string fLastSessionId;
  unsigned fSessionTimeoutParameter = 0;
  int fDescribeStatusCode = 0;
  std::vector<char> fResponseBuffer;
  std::string fResponseText;  // the last answer's header block
  bool fServerIsKasenna = false;
  bool fServerIsMicrosoft = false;
  std::string fKasennaContentType;
  bool fAllowBasicAuthentication = false;
  bool fTunnelling = false;
  unsigned fCSeq = 0;
  unsigned fTunnelCounter = 0;
};
