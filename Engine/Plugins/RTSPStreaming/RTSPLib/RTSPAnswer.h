// RTSP answers as text: the parts of a header block, told apart from a request of the
// server; the Transport header of a SETUP answer; the challenge of a 401 answer. Pure
// functions over text the client has already read (the socket side is RTSPResponse.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Plugins/RTSPStreaming/RTSPLib/Authenticator.h"

struct RTSPAnswer {
  int code = 0;  // the status; -1: a request of the server
  std::string firstLine;
  std::vector<std::string> lines;  // the header lines after the first
  std::string text;                // the whole header block
  long requestBodyLength = 0;      // a request's Content-Length
};

// Where the header block in text ends (after CR LF CR LF), counting from its first
// character that is not CR or LF (leading gets how many came before); npos when the
// block is not complete.
size_t RTSPHeaderEnd(const std::string& text, size_t& leading);

// Splits and reads a header block. False (with the result message in error) for a
// status line without a code, or a request of the server with a bad Content-Length.
bool ParseRTSPAnswer(const std::string& block, RTSPAnswer& out, std::string& error);

// RFC 2326 section 12.39 as a SETUP answer uses it: false when the header names neither
// a multicast destination and port, nor interleaved channels, nor a server port.
bool ParseTransportResponse(std::string_view value, std::string& serverAddress, uint16_t& serverPort,
                            unsigned char& rtpChannelId, unsigned char& rtcpChannelId);

// The realm and nonce of a Digest challenge (taken before any Basic one), or the realm of
// a Basic challenge; false when the lines hold neither.
bool ParseAuthenticationChallenge(const std::vector<std::string>& lines, Authenticator& authenticator);
