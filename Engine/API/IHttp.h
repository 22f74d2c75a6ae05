// The HTTP message interfaces every HTTP user of the engine builds requests and reads
// responses with: the header list IHttpHeader (id 150, module "HttpHeader"), the request
// head IHttpRequest (149, "HttpRequest"), the response head IHttpResponse (151,
// "HttpResponse") and the client query IHttpClientQuery (175, "HttpClientQuery"). None
// is shared: each creation by id gives a new object.
//
// Text on the wire is 8-bit: written as UTF-8 of the 16-bit strings, read one byte per
// unit (bytes 0 and 0x80..0xFF read as "_"). Field names compare exactly first, then
// without regard to case. Header tokens ("chunked", "close", "gzip") compare without
// regard to case.
//
// Safety rules of these objects:
//   - CR, LF and NUL are refused (-13) in field names and values, request methods,
//     targets and versions, so nothing set by code can add a line to a message head;
//   - a header block read from a peer is at most kHttpMaxHeaderBytes bytes and
//     kHttpMaxHeaderFields lines; a longer one fails with -1 and adds no field;
//   - "Content-Length" is a 64-bit decimal number; any other text is reported as
//     kHttpBadContentLength, never guessed at;
//   - the query never derives an "Authorization" field from the URL.
//
// Threads: each object holds its own recursive lock around its state and never while a
// stream blocks, so one object may be shared; a query is sent by one thread at a time.
#pragma once

#include <cstdint>

#include "Engine/API/HttpRedirectCheck.h"
#include "Engine/API/IVelmoraClonable.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/API/VelmoraCollections.h"

class CHeapBuf;

namespace velmora {

inline constexpr int kHttpOK = 0;
inline constexpr int kHttpMoreToCome = 14;     // ReadMore: the head is not complete yet
inline constexpr int kHttpFailed = -1;         // header block or line too long; no stream
inline constexpr int kHttpBadRequestLine = -9; // a request line without two spaces
inline constexpr int kHttpNotSent = -11;       // a query's result before it is sent
inline constexpr int kHttpBadArgument = -13;   // null stream, CR/LF/NUL, a range of length 0
inline constexpr int kHttpFieldExists = -17;   // AddOnly of a name already present

inline constexpr int kHttpMaxLineUnits = 65536;    // one line read by ReadLine
inline constexpr int kHttpMaxHeaderBytes = 65536;  // one header block, line ends included
inline constexpr int kHttpMaxHeaderFields = 100;   // lines of one header block
inline constexpr int kHttpMaxRequestHead = 65535;  // ReadMore's pending head

// GetContentLength: no "Content-Length" field, and one whose value is not a decimal
// number of at most 63 bits (a peer that sends it cannot be framed safely).
inline constexpr int64_t kHttpNoContentLength = -1;
inline constexpr int64_t kHttpBadContentLength = -2;

// What a query's redirects may do (IHttpClientQuery::SetRedirectPolicy).
inline constexpr int kHttpRedirectFollow = 0;      // the client's rules
inline constexpr int kHttpRedirectStaySecure = 1;  // only to https on the same host and port;
                                                   // any other hop ends the query (-1,
                                                   // "Redirect leaves https or its host"),
                                                   // its 3xx kept
inline constexpr int kHttpRedirectNoDowngrade = 2;  // the client's rules, but a hop from https
                                                    // to another scheme ends the query (-1,
                                                    // "Redirect leaves https"), its 3xx kept

}  // namespace velmora

// The ordered list of header fields of one message. Several fields share a name only
// for "Set-Cookie"; Set of any other name replaces the value of the field found by the
// look-up rule, keeping its position and first spelling.
class IHttpHeader : public CInherits1<IVelmoraClonable, CVIDTemplate<GID_IVelmoraClonable>> {
 public:
  // One line, byte by byte: CR skipped, LF ends it, end of data ends it; 0 and bytes
  // from 0x80 read as "_". The last read's result (0 or more), a negative stream result,
  // or -1 for a line over kHttpMaxLineUnits (nothing stored then).
  virtual int ReadLine(IVelmoraSourceStream* stream, VUString* line) = 0;
  // A header block up to the empty line (or the end of data): "name: value" lines, the
  // value trimmed, lines without ":" skipped. 0; a negative stream result, or -1 for a
  // block over the limits; on failure no field is added.
  virtual int Read(IVelmoraSourceStream* stream) = 0;
  // "name: value\r\n" for every field, in one write. -1 for a null stream, -13 when a
  // field holds CR, LF or NUL, else the write's result.
  virtual int Write(IVelmoraDestStream* stream) = 0;
  virtual int WriteToHeapBuf(CHeapBuf* buffer) = 0;
  virtual VUString GetValue(IUString* name) = 0;
  // The value of attribute= inside the field (quoted, or up to a blank), or null.
  virtual VUString GetValueAttribute(IUString* name, IUString* attribute) = 0;
  // The live arrays of names and values (shared, not copies).
  virtual VSmartArray GetTags() = 0;
  virtual VSmartArray GetValues() = 0;
  virtual int Add(IUString* name, IUString* value) = 0;      // exactly Set
  virtual int AddOnly(IUString* name, IUString* value) = 0;  // -17 when present
  // 0; -13 for a null name or value, or CR, LF or NUL in either.
  virtual int Set(IUString* name, IUString* value) = 0;
  virtual int Del(IUString* name) = 0;  // the first field of that name, any case
  virtual int Clean() = 0;
  // True when the field's value, as a comma-separated list, holds the token (compared
  // without regard to case): HasValueToken("Connection", "close").
  virtual bool HasValueToken(IUString* name, IUString* token) = 0;
};
typedef Var<IHttpHeader, CVIDTemplate<GID_IHttpHeader>> VHttpHeader;

// A request head: method, target, version and header. Write is what a client sends.
class IHttpRequest : public CInherits1<IVelmoraClonable, CVIDTemplate<GID_IVelmoraClonable>> {
 public:
  virtual int Clear() = 0;
  virtual VHttpHeader GetHeader() = 0;
  virtual int SetHeader(IHttpHeader* header) = 0;
  virtual int SetCommand(IUString* command) = 0;  // -13 for CR, LF or NUL
  virtual VUString GetCommand() = 0;
  virtual int SetPath(IUString* path) = 0;  // -13 for CR, LF or NUL
  virtual int SetDocument(IUString* document) = 0;
  virtual VUString GetPath() = 0;
  virtual VUString GetDocument() = 0;
  // "http://" and the "Host" field's value.
  virtual VUString GetClientedServer() = 0;
  // "Range: bytes=first-last" (last = first + length - 1; open for a negative length);
  // first 0 with a negative length removes the field. -13 for a length of 0 or a last
  // byte beyond 63 bits (nothing changes).
  virtual int SetRange(int64_t first, int64_t length) = 0;
  virtual int SetVersion(IUString* version) = 0;  // -13 for CR, LF or NUL
  virtual VUString GetVersion() = 0;
  // Parses a received head (request line and header). -1 for a null stream, -9 for a
  // request line without two spaces, else the header's result (-16 counted as 0).
  virtual int Read(IVelmoraSourceStream* stream) = 0;
  // Collects a head from a source that returns what it has: 14 until the empty line,
  // then Read's result; -1 once more than kHttpMaxRequestHead bytes came without one.
  virtual int ReadMore(IVelmoraSourceStream* stream) = 0;
  // "METHOD target VERSION\r\n", the header, "\r\n", in one write. -13 for a null stream.
  virtual int Write(IVelmoraDestStream* stream) = 0;
};
typedef Var<IHttpRequest, CVIDTemplate<GID_IHttpRequest>> VHttpRequest;

// A response head: version, status code, reason phrase and header.
class IHttpResponse : public CInherits0 {
 public:
  // Status line and header block. -13 for a null stream; a stream failure or the
  // header's -1 otherwise. A malformed status line is not an error.
  virtual int Read(IVelmoraSourceStream* stream) = 0;
  virtual int Write(IVelmoraDestStream* stream) = 0;  // -1 for a null stream
  virtual VUString GetVersion() = 0;
  virtual int SetVersion(IUString* version) = 0;
  virtual int GetCode() = 0;
  virtual int SetCode(int code) = 0;  // also the table's reason phrase
  virtual VUString GetMessage() = 0;
  virtual int SetMessage(IUString* message) = 0;
  // Code and header fields for a log; the values of fields that carry secrets
  // (cookies, credentials) are replaced by "<hidden>".
  virtual VUString Dump() = 0;
  // The "Content-Length" value; kHttpNoContentLength or kHttpBadContentLength.
  virtual int64_t GetContentLength() = 0;
  virtual VUString GetContentType() = 0;
  virtual int SetContentType(IUString* type) = 0;
  virtual int SetContentTypeByFileName(IUString* name) = 0;
  virtual VHttpHeader GetHeader() = 0;
  virtual int SetHeader(IHttpHeader* header) = 0;
  // The value of a "Pragma" directive (lower case, quotes removed), or null.
  virtual VUString GetPragma(IUString* directive) = 0;
  virtual int Redirect(IUString* url) = 0;
  virtual VUString GetRedirect() = 0;  // "Location", or null
  virtual int SetNoCache() = 0;
  virtual int SetCacheTimeout(int seconds) = 0;
  virtual int SetFileName(IUString* name) = 0;
  // A "Set-Cookie" field; expiry in ms since 1970 UTC (0: none; a null value expires
  // the cookie).
  virtual int AddCookie(IUString* name, IUString* value, IUString* path, int64_t expiry) = 0;
  virtual int SetQOS(int value) = 0;
  virtual int GetQOS() = 0;
  // True when the last transfer coding of "Transfer-Encoding" is "chunked", any case.
  virtual bool IsChunkedEncoding() = 0;
};
typedef Var<IHttpResponse, CVIDTemplate<GID_IHttpResponse>> VHttpResponse;

// One HTTP transaction as its caller sees it: URL, request with the client's standard
// fields, uploads, budgets, and after a send the response, body, result and error.
class IHttpClientQuery : public CInherits0 {
 public:
  // Parses a network URL and prepares a fresh request with "Host", "User-Agent" and
  // "UA-OS". 0; -1 for anything but a network URL (the query then has no URL).
  virtual int SetUrl(IUString* url) = 0;
  virtual int SetPostUploads(ISmartBank* uploads) = 0;
  // name (8-bit) -> data. A null argument, or a name holding CR, LF, NUL or a double
  // quote, is ignored. 0.
  virtual int AddPostUpload(IString* name, IVelmoraDataBuffer* data) = 0;
  virtual int SetAttempts(int attempts) = 0;
  virtual int SetMaxRedirects(int redirects) = 0;
  virtual VHttpRequest GetRequest() = 0;
  virtual VInetURL GetInetUrl() = 0;
  virtual VUString GetUrl() = 0;     // empty (not null) before SetUrl
  // host[:port unless the scheme's default, 80 or 443 for https]; empty before SetUrl
  virtual VUString GetDomain() = 0;
  // The request body, with "Content-Type", "Content-Length" and the command POST set:
  // one upload named like a content type is sent raw, several as multipart/form-data,
  // and a GET target over 530 characters with a query moves into an urlencoded body.
  // Null when there is no body.
  virtual Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> CreatePostData() = 0;
  virtual VSmartBank GetUploads() = 0;
  virtual Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> GetUpload(IUString* name) = 0;
  virtual int GetAttempts() = 0;
  // Spends one redirect; true while the budget stays above 0.
  virtual bool OneMoreRedirect() = 0;
  virtual int SetXResult(XRESULT result) = 0;
  virtual XRESULT GetXResult() = 0;
  virtual int SetError(IUString* error) = 0;
  virtual VUString GetError() = 0;
  virtual int SetData(IVelmoraDataBuffer* data) = 0;  // rewound to 0
  virtual Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> GetData() = 0;
  virtual VHttpResponse GetResponse() = 0;
  virtual int SetDownloadTime(int64_t time) = 0;
  virtual int64_t GetDownloadTime() = 0;
  // kHttpRedirectFollow (the default), kHttpRedirectStaySecure or kHttpRedirectNoDowngrade;
  // 0, or -13 for another value.
  virtual int SetRedirectPolicy(int policy) = 0;
  virtual int GetRedirectPolicy() = 0;
  // The check every redirect hop must pass besides the policy (HttpRedirectCheck.h): the
  // one in force on the thread that made the query, unless replaced here. 0.
  virtual int SetRedirectCheck(velmora::THttpRedirectCheck check) = 0;
  virtual velmora::THttpRedirectCheck GetRedirectCheck() = 0;
  // True when the URL's scheme is https.
  virtual bool IsSecure() = 0;
  // The largest body this query keeps (announced, received or inflated); a larger one
  // fails as soon as it is seen ("Response body too large") and its connection is closed.
  // At most the client's own limit (values above it, and 0 or less, mean that limit). 0.
  virtual int SetMaxBodyBytes(int64_t bytes) = 0;
  virtual int64_t GetMaxBodyBytes() = 0;
};
typedef Var<IHttpClientQuery, CVIDTemplate<GID_IHttpClientQuery>> VHttpClientQuery;
