// Result codes of the source side: the source stage, its source modules, the two
// demultiplexer managers and the format plug-ins they run. Every code a source, manager
// or plug-in returns or branches on is named here; no bare -28 or -54 in their logic.
//
// 0 or more is success everywhere; -1 is the plain failure ("not supported, nothing
// there"), and a getter without an answer returns -1. The network codes -60 .. -71 come
// from the network and HTTP layers (the HTTP client's own names for the ones it makes are
// in Engine/API/IHttpClient.h) and reach the source stage unchanged.
#pragma once

namespace velmora {

inline constexpr int kSourceOK = 0;
inline constexpr int kSourceFailed = -1;  // failure, not supported, or nothing there

// ---- Reading: ProcessSample and the source reads behind it ----
inline constexpr int kSourceEndOfData = -4;    // the source is exhausted
inline constexpr int kSourceNotYet = -28;      // the bytes needed have not arrived yet (live): call again later
inline constexpr int kSourceSegmentEnd = 31;   // push: end of a segment (the content); the manager ends the streams
inline constexpr int kSourceSenderSeek = 30;   // push: a sender-side seek took effect
inline constexpr int kSourceEndAlt = 13;       // push: the manager treats it as the end of the data
inline constexpr int kSourceTakeAsOK = -29;    // push: the manager treats it as success
// What the push manager makes of kSourceEndAlt: a failure, which ends the streams.
inline constexpr int kSourceEndAltMapped = -51;

// ---- Connecting and opening ----
inline constexpr int kSourceNoDestination = -24;  // no destination connected
inline constexpr int kSourceCannotRender = -31;   // the next stage cannot render a stream
inline constexpr int kSourceStopSearch = -54;     // from SetSourceStream or Open: try no further module
inline constexpr int kSourcePartlyOpened = 14;    // OpenURLs: some URLs of the list opened, some did not
inline constexpr int kSourceTransportChanged = -57;  // a network source cannot open after a transport change
// A file of a kind the splitter knows and does not play (a fragmented MP4: its samples
// lie in movie fragments); no other module is tried and the code reaches the caller.
inline constexpr int kSourceKindNotPlayed = -58;

// ---- Network and HTTP failures of a source's Open (they stop the search for that URL) ----
// (Met while reading, they end the data as a failure: the owner hears the code.)
inline constexpr int kSourceNetworkFirst = -71;  // the range is kSourceNetworkFirst .. kSourceNetworkLast
inline constexpr int kSourceNetworkLast = -60;
inline constexpr int kSourceNoConnection = -61;        // the connection cannot be made
inline constexpr int kSourceHttpServerError = -62;     // any other 5xx
inline constexpr int kSourceHttpClientError = -63;     // any other 4xx
inline constexpr int kSourceHttpNotFound = -64;        // 404
inline constexpr int kSourceHttpUnauthorized = -65;    // 401
inline constexpr int kSourceHttpUnavailable = -66;     // 503
inline constexpr int kSourceHttpMethodNotAllowed = -67;  // 405
inline constexpr int kSourceNetworkStalled = -68;      // the server stopped sending (the source's stall time-out)
// The server did not answer: no head within the time-out, or it ended the connection it
// took (closed or reset) before a byte of one.
inline constexpr int kSourceNetworkNoAnswer = -69;
inline constexpr int kSourceNetworkShortBody = -70;    // the server sent too little (a body or range cut short)
// The server gave no length for a file read by ranges (a chunked answer): the document
// cache could serve no place of it.
inline constexpr int kSourceNetworkNoLength = -71;
// The server takes no ranges and the reader needs a place it no longer holds (behind what
// was read, or farther ahead than the document cache keeps): only a read front to back
// is served.
inline constexpr int kSourceNetworkNoRanges = -60;

// ---- Answers of the can't-render callback ----
inline constexpr int kSourceCantRenderRecorded = 18;

// A network or HTTP failure: another module would meet it again.
constexpr bool VelmoraIsNetworkFailure(int r) { return r >= kSourceNetworkFirst && r <= kSourceNetworkLast; }

// A result of a source module's Open that ends the search for that URL (the next module
// is not tried): a network failure, kSourceStopSearch or kSourceKindNotPlayed.
constexpr bool VelmoraIsFinalOpenFailure(int r) {
  return VelmoraIsNetworkFailure(r) || r == kSourceStopSearch || r == kSourceKindNotPlayed;
}

// What the push manager makes of a push splitter's ProcessSample result: 31 is the end of
// the data, -29 success, 13 a failure (both end the streams); anything else unchanged.
constexpr int VelmoraPushResultForManager(int r) {
  if (r == kSourceSegmentEnd) return kSourceEndOfData;
  if (r == kSourceTakeAsOK) return kSourceOK;
  if (r == kSourceEndAlt) return kSourceEndAltMapped;
  return r;
}

}  // namespace velmora
