/*
 * Connects to an xttp URL and moves its body into a destination stream one Process step at a time,
 * with seeking and server commands worked in between those steps. The owner sets the URL and
 * destination, calls Connect, then steps the header phase, whose chunks pass through m_chunks, and
 * after it the data phase, which copies raw bytes from the same m_connection. Calls such as
 * SetTimePosition and SetPlayState only record what is wanted under m_mutex; a later step carries
 * it out. The response fields read after each request decide which seek mode and which notices are
 * available. Waits on the network run with the mutex released, so the code checks afterwards for a
 * cancel or a changed connection.
 */
#include "Engine/Media/Sources/XStreaming.h"

#include <algorithm>
#include <climits>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/ISocketStream.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Media/XContainer/XFormat.h"

using namespace velmora;

namespace {

using VParsing = Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>>;
using VComments = Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>;
using VFlushable = Var<IVelmoraFlushable, CVIDTemplate<GID_IVelmoraFlushable>>;

constexpr int kRefused = -1;
constexpr int kNotSupported = -2;
// The lowest ConnectSync result that counts as a working link. A lower one only leaves m_link
// empty; Connect goes on to the server either way.
constexpr int kLinkProbeOK = 0;

// A missing field counts as no match, and case matters: "On" does not equal "on".
bool SameText(IUString* s, std::u16string_view text) { return s && UView(s) == text; }

bool IsXttpScheme(std::u16string_view scheme) {
  return scheme == u"xttp" || scheme == u"xttpu" || scheme == u"xttpt" || scheme == u"xttpo";
}

void Log(const std::u16string& text) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(UFromView(text));
}

}  // namespace

// ---- the wire ----

bool velmora::ParseXttpNumber(std::u16string_view text, int32_t* value) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) i = 1;
  // Refuses both an empty text and a lone "-". On every refusal *value keeps what the caller had
  // in it.
  if (i >= text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
    // The limit is one above INT32_MAX so that "-2147483648" gets through before its sign is
    // applied; "2147483648" also leaves the loop but fails the range check below. Testing after
    // each digit keeps v far from a 64-bit overflow, however long the text is.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *value = int32_t(v);
  return true;
}

SXttpResponseFields velmora::ReadXttpResponseFields(IHttpHeader* header) {
  SXttpResponseFields f;
  if (!header) return f;
  f.troubleshooter = SameText(header->GetValue(UStr(u"Speed-Troubleshooter")), u"on");
  f.seeking = SameText(header->GetValue(UStr(u"X-Seeking")), u"on");
  f.startSeeking = SameText(header->GetValue(UStr(u"X-StartSeeking")), u"on");
  int32_t ms = 0;
  const VUString start = header->GetValue(UStr(u"X-Start"));
  // Widened before the multiplication, since a large 32-bit count of milliseconds would overflow
  // in engine units. Text that is not a number skips the assignment, so the field stays at
  // kXttpNoTime.
  if (start && ParseXttpNumber(UView(start), &ms)) f.start = int64_t(ms) * kVelmoraTimeUnitsPerMS;
  const VUString duration = header->GetValue(UStr(u"X-Duration"));
  if (duration && ParseXttpNumber(UView(duration), &ms)) f.duration = int64_t(ms) * kVelmoraTimeUnitsPerMS;
  return f;
}

int velmora::XttpHeaderStep(CXChunkReader& chunks, IVelmoraDestStream* dest, int64_t room) {
  const int r = chunks.LockChunk();
  if (r != kXOK) chunks.Unlock();  // the connection's buffer stays free for the data steps
  if (r == kXNoDataYet) return kStreamingIdle;
  if (r == kXEndOfData) return kStreamingEnd;
  if (r != kXOK) return kStreamingBrokenEnd;
  const SXUnit& unit = chunks.Unit();
  // A negative room means the limit is unknown, and the chunk is written whatever its size. The
  // span is compared because the span is what gets written.
  if (room >= 0 && unit.span > room) {
    chunks.Unlock();  // taken again once the buffer has grown
    return kStreamingFull;
  }
  // Read before SkipChunk, while the unit still describes the locked chunk.
  const bool last = unit.kind == EXChunkKind::SegmentStart;
  if (!dest || dest->WriteData(unit.data, unit.span) < 0) {
    chunks.Unlock();
    return kStreamingBrokenEnd;
  }
  // Reached only after a successful copy; a failed one unlocks the chunk without consuming it.
  chunks.SkipChunk();
  return last ? kStreamingHeaderDone : kStreamingData;
}

std::string velmora::XttpPauseRequest(bool paused) {
  return paused ? "GET /X-Command-Paused HTTP/1.1\r\n\r\n" : "GET /X-Command-Playing HTTP/1.1\r\n\r\n";
}

std::string velmora::XttpBufferFullRequest() { return "GET /X-Command-Buffer-Full-Notification HTTP/1.1\r\n\r\n"; }

std::string velmora::XttpSeekRequest(int64_t time, int direction, std::u16string_view host) {
  // With 100-ns units a time of 15,000,000 becomes 1500, so direction 1 gives "GET
  // /X-Command-Seek/1500/u". A direction of 0 is written as "/d", like a negative one.
  const int64_t ms = std::clamp<int64_t>(time / kVelmoraTimeUnitsPerMS, INT32_MIN, INT32_MAX);
  std::string out = "GET /X-Command-Seek/" + std::to_string(ms) + (direction > 0 ? "/u" : "/d") +
                    " HTTP/1.1\r\nHost: ";
  // The request is plain ASCII: each UTF-16 unit of the host from 0x80 up becomes one "?", so a
  // surrogate pair yields two.
  for (char16_t c : host) out += c < 0x80 ? char(c) : '?';
  out += "\r\n\r\n";
  return out;
}

bool velmora::XttpHasControlCharacter(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
}

// ---- the module ----

CXStreaming::~CXStreaming() {
  CAutoLock lock(m_mutex);
  // The chunk reader reads through the connection, so it is detached before the connection is
  // released.
  m_chunks.SetSource(nullptr);
  m_connection.Release();
}

int CXStreaming::SetCallback(IVelmoraSimpleStreamingCallback* callback) {
  CAutoLock lock(m_mutex);
  m_callback = callback;
  return 0;
}

int CXStreaming::SetEventCallback(IVelmoraEventReceiver*) { return 0; }

int CXStreaming::SetDestStream(IVelmoraDestStream* dest) {
  CAutoLock lock(m_mutex);
  m_dest = dest;
  // Both are further interfaces of the same destination and may be null. Without m_space, Process
  // does nothing; without m_buffer, the header step has no room limit and no stream positions are
  // set.
  m_space = VSpace::Query(dest);
  m_buffer = VBuffer::Query(dest);
  return 0;
}

int CXStreaming::SetSource(ISocket*, IUString* url) {
  CAutoLock lock(m_mutex);
  // Dropped before the new text is checked, so after a refusal no earlier URL is left and Connect
  // answers kRefused.
  m_url.Release();
  VVelmoraURL made = m_p->GetModuleByName<VVelmoraURL>("InetURL");
  VInetURL inet = VInetURL::Query(made.Object());
  if (!inet || !url) return kRefused;
  const int r = inet->LoadFromString(url);
  if (r < 0) return r;
  if (!IsXttpScheme(UView(inet->GetProtocol()))) return kRefused;
  // Nothing of the URL may break a request line or a header field.
  if (XttpHasControlCharacter(UView(url)) || XttpHasControlCharacter(UView(inet->GetHost())) ||
      XttpHasControlCharacter(UView(inet->UrlDecode(inet->GetPath()))))
    return kRefused;
  m_url = inet;
  return 0;
}

int CXStreaming::SetSplitter(IVelmoraSimpleSplitter* splitter) {
  CAutoLock lock(m_mutex);
  m_x = VVelmoraMediaXSplitter::Query(splitter);
  m_seeking = m_x ? m_x->GetSeeking() : VVelmoraMediaXSeeking();
  // A response that starts later than time 0 begins a new segment for the splitter. This takes
  // effect when the splitter is set after a Connect that has already read "X-Start".
  if (m_x && m_response.start != kXttpNoTime && m_response.start > 0) m_x->NewSegment(true);
  return 0;
}

int CXStreaming::GetAccelDuration() {
  CAutoLock lock(m_mutex);
  return m_accelDuration;
}

int CXStreaming::Connect() {
  CAutoLock lock(m_mutex);
  if (!m_url) return kRefused;
  {
    // The link check. Its probe is the connector's setting, empty unless configured.
    VInetSession link;
    if (VInetConnector connector = VInetConnector(VelmoraCreate)) link = connector->CreateSession();
    int linked = kRefused;
    if (link) {
      // The probe can wait up to kInetLinkConnectMs, so other threads get the lock meanwhile.
      CAutoUnlockAll unlocked(m_mutex);
      linked = link->ConnectSync(kInetLinkConnectMs, GetInetProbeUrl());
    }
    m_link = linked >= kLinkProbeOK ? link : VInetSession();
  }
  m_connection = VConnection(VelmoraCreate);
  if (!m_connection) return kRefused;
  m_chunks.SetSource(VParsing::Query(m_connection.Object()));
  m_chunkSourceSet = true;
  m_request = VHttpHeader(VelmoraCreate);
  if (!m_request) {
    m_connection.Release();
    return kRefused;
  }
  m_request->Add(UStr(u"X-Compression"), UStr(u"supported"));
  m_request->Add(UStr(u"X-Type2"), UStr(u"supported"));
  // A cancel during the link probe found no connection to act on and left only this flag. Nothing
  // in the class clears it, so a cancelled object does not connect again.
  if (m_cancelled) {
    m_connection.Release();
    return kHttpCancelled;
  }
  return RequestStepLocked();
}

// Sends m_request over m_connection, for the first connect and for a seek by reconnect alike. The
// caller must have set m_url, m_connection and m_request.
int CXStreaming::RequestStepLocked() {
  m_fullPending = false;
  m_lastNotice = kXttpNoTime;
  // Local references keep the connection and request usable while the lock is off, and let the
  // code below see whether the member was changed in that time.
  VConnection connection = m_connection;
  VHttpHeader request = m_request;
  const VUString text = m_url->SaveToString();
  int r;
  {
    CAutoUnlockAll unlocked(m_mutex);
    r = connection->ConnectTo(text, request, false);
  }
  // A cancel can arrive just as the connect succeeds; the success is then turned into
  // kHttpCancelled and takes the failure path below.
  if (m_cancelled && r >= 0) r = kHttpCancelled;
  if (m_connection != connection) return r < 0 ? r : kHttpCancelled;  // dropped meanwhile
  if (r < 0) {
    Log(u"XStreaming - Connect failed: " + AsciiToU16(std::to_string(r)));
    m_chunks.SetSource(nullptr);
    m_connection.Release();
    return r;
  }
  // If there is no response object, only this flag is reset; the other fields keep the values of
  // the previous response.
  m_response.troubleshooter = false;
  if (VHttpResponse response = connection->GetResponse()) m_response = ReadXttpResponseFields(response->GetHeader());
  if (connection->GetBinDuration() > 0 && m_buffer) m_buffer->SetAbsolutePosition(0);
  return r;
}

int CXStreaming::Reconnect() { return kNotSupported; }

int CXStreaming::Process(ESimpleStreamingCommand command) {
  CAutoLock lock(m_mutex);
  // Steps need both a successful Connect and a destination that reports its free space.
  if (!m_connection || !m_space) return kStreamingNothingDone;
  if (command == eStreamingHeaderStep) return HeaderStepLocked();
  if (command == eStreamingSeekStep) return SeekStepLocked();
  return DataStepLocked();
}

int CXStreaming::HeaderStepLocked() {
  // A streaming buffer blocks its writer while full and nobody reads during the header
  // phase, so a chunk goes in only when it fits.
  const int64_t room = m_buffer ? m_buffer->GetMaxWriteDataSizeNoLimit() : -1;
  const int r = XttpHeaderStep(m_chunks, m_dest, room);
  // A full answer counts too: even a first chunk that does not fit raises the duration from 0 to
  // 20,000 ms, which tells the owner to ask for a larger buffer.
  if (r != kStreamingIdle && r != kStreamingEnd && r != kStreamingBrokenEnd) m_accelDuration = kXttpAccelDurationMs;
  return r;
}

// On false the callers leave their pending state as it is, so the same request is tried again at a
// later step.
bool CXStreaming::WriteControlLocked(const std::string& text) {
  if (!m_connection || m_connection->GetMaxWriteDataSize() <= 0) return false;
  if (m_connection->WriteData(text.data(), int(text.size())) < 0) return false;
  if (VFlushable flushable = VFlushable::Query(m_connection.Object())) flushable->Flush();
  return true;
}

int CXStreaming::DataStepLocked() {
  if (m_fullPending && m_response.troubleshooter) {
    const int64_t now = VelmoraGlobalTime();
    // The comparison is strict: after a notice at time t, the next can go out at t + 30,000,001
    // but not at t + 30,000,000. Until then m_fullPending stays set.
    if (m_lastNotice == kXttpNoTime || now - m_lastNotice > kXttpNoticeInterval) {
      if (WriteControlLocked(XttpBufferFullRequest())) {
        m_fullPending = false;
        m_lastNotice = now;
      }
    }
  }
  // Compares states instead of queueing commands, so a pause and resume that both fall between two
  // steps send nothing.
  if (m_pauseRequested != m_pauseSent && WriteControlLocked(XttpPauseRequest(m_pauseRequested)))
    m_pauseSent = m_pauseRequested;

  int n = 0;
  const void* pointer = nullptr;
  const int r = m_connection->LockBuffer(kXttpDataStepBytes, &n, &pointer, 0);
  // Whatever was locked is taken, even when the lock also reports the end behind it.
  if (n <= 0 || !pointer) {
    // A lock may hand out a pointer with no bytes behind it, and it still has to be released.
    if (pointer) m_connection->UnlockBuffer();
    if (r == kStreamEndOfData || m_connection->IsEOF(std::max(n, 0))) {
      // A body that ends before its announced length was cut: the transfer broke.
      const int64_t length = m_connection->GetBinDuration();
      // With an announced length of 1000 and a position of 800 the answer is kStreamingBroken3. A
      // length of 0 or less is taken as unknown, and the end is then a normal one.
      return length > 0 && m_connection->GetBinPosition() < length ? kStreamingBroken3 : kStreamingEnd;
    }
    // A failure of the transfer (the body stalled or was cut short) breaks it too.
    if (r == kStreamReadError || r == kStreamFailed || VelmoraIsNetworkFailure(r)) return kStreamingBroken3;
    return kStreamingIdle;
  }
  const int free = m_space->GetMaxWriteDataSize();
  // With 65,536 bytes locked and room for 1000, m is 1000 and the rest stays in the connection for
  // the next step. A negative free count becomes 0 and is handled as full.
  const int m = std::clamp(std::min(n, free), 0, n);
  int result;
  if (m == 0) {
    // Full: a buffer that is merely held back by its speed limit is not reported.
    if (m_buffer && m_buffer->GetMaxWriteDataSizeNoLimit() == 0) m_fullPending = true;
    result = kStreamingFull;
  } else {
    result = m_dest->WriteData(pointer, m) >= 0 ? kStreamingData : kStreamingIdle;
  }
  m_connection->UnlockBuffer();
  if (m > 0) {
    // Only the m bytes offered to the destination are consumed, not all that was locked.
    int skipped = 0;
    m_connection->SkipData(m, &skipped);
  }
  return result;
}

// ---- seeking ----

int CXStreaming::SetTimePosition(int64_t time, int direction) {
  CAutoLock lock(m_mutex);
  int mode;
  // The local index comes first, then a seek on the open connection, and a new request last. When
  // none is possible the function returns before touching the state of an earlier seek.
  if (m_seeking && m_seeking->GetTimeDuration() > 0) {
    mode = kSeekByIndex;
  } else if (m_response.seeking) {
    mode = kSeekByServer;
  } else if (m_response.startSeeking) {
    mode = kSeekByReconnect;
  } else {
    return kRefused;
  }
  m_seekTime = time;
  m_seekDirection = direction;
  m_seekMode = mode;
  // A new target starts with a fresh count of index loads and discards a partly fetched INDEX
  // chunk.
  m_indexLoads = 0;
  m_index.clear();
  m_indexRead = 0;
  if (mode == kSeekByServer) {
    if (m_x) m_x->NewSegment(true);
    return kStreamingSeekKeepsBuffer;
  }
  return 0;
}

int CXStreaming::SeekStepLocked() {
  // The two index modes work through m_seeking; the server and reconnect modes can do without it.
  if (!m_seeking && m_seekMode != kSeekByServer && m_seekMode != kSeekByReconnect) return kStreamingNothingDone;
  switch (m_seekMode) {
    case kSeekByIndex:
      return SeekByIndexLocked();
    case kSeekLoadingIndex:
      return LoadIndexStepLocked();
    case kSeekByServer: {
      if (!m_x || !m_url) return kStreamingNothingDone;
      if (!WriteControlLocked(XttpSeekRequest(m_seekTime, m_seekDirection, UView(m_url->GetHost()))))
        return kStreamingNothingDone;  // tried again at the next step
      // SetTimePosition already started a segment, but data may have been parsed before this
      // request could be written, so another starts here.
      m_x->NewSegment(true);
      return kStreamingSeekDone;
    }
    case kSeekByReconnect: {
      if (!m_x || !m_request) return kStreamingNothingDone;
      const int64_t ms = m_seekTime / kVelmoraTimeUnitsPerMS;
      // The request object from Connect is used again, so its compression and type fields go out
      // with the seek as well.
      m_request->Set(UStr(u"X-Start"), UFromView(AsciiToU16(std::to_string(ms))));
      m_request->Set(UStr(u"X-Start-Direction"), UFromView(AsciiToU16(std::to_string(m_seekDirection))));
      // If this request fails the connection is dropped, and later Process calls answer
      // kStreamingNothingDone until Connect makes another.
      return RequestStepLocked() >= 0 ? kStreamingSeekDone : kStreamingNothingDone;
    }
    default:
      return kStreamingNothingDone;
  }
}

int CXStreaming::SeekByIndexLocked() {
  int64_t offset = 0;
  int value = 0;
  int64_t found = 0;
  // The result decides what offset means: for kXSeekLoadIndex it is where the missing INDEX chunk
  // lies, with its size in value; otherwise it is the byte position to continue from.
  const int s = m_seeking->Seek(m_seekTime, m_seekDirection, &offset, &value, &found);
  if (s < 0) return kStreamingBroken3;
  VConnection connection = m_connection;
  if (s == kXSeekLoadIndex) {
    // The size comes from the SUPERINDEX unchecked; a lookup that keeps asking for
    // sub-indexes that never load is given up.
    if (offset < 0 || value < kXIndexFixedSize || value > kXMaxIndexChunkSize || ++m_indexLoads > 4)
      return kStreamingBroken3;
    m_index.assign(size_t(value), 0);
    m_indexRead = 0;
    int r;
    {
      CAutoUnlockAll unlocked(m_mutex);
      r = connection->SetBinSegment(offset, value);
    }
    if (r < 0) return kStreamingBroken3;
    m_seekMode = kSeekLoadingIndex;
    // The seek is not finished: the following seek steps read the chunk in LoadIndexStepLocked.
    return kStreamingNothingDone;
  }
  int r;
  {
    CAutoUnlockAll unlocked(m_mutex);
    r = connection->SetBinPosition(offset);
  }
  if (r < 0) return kStreamingBroken3;
  if (connection->GetSeekingType() != kSeekForwardOnly && m_buffer) m_buffer->SetAbsolutePosition(offset);
  if (m_x) m_x->NewSegment(false);
  return kStreamingSeekDone;
}

int CXStreaming::LoadIndexStepLocked() {
  const int missing = int(m_index.size()) - m_indexRead;
  int got = 0;
  // Continues behind the bytes already held: for a 4000-byte chunk with 1500 read, this asks for
  // 2500.
  const int r = missing > 0 ? m_connection->ReadData(m_index.data() + m_indexRead, missing, &got) : 0;
  got = std::clamp(got, 0, missing);
  if (got == 0 && missing > 0) {
    if (r == kStreamReadError || r == kStreamEndOfData || r == kStreamFailed || VelmoraIsNetworkFailure(r))
      return kStreamingBroken3;
    return kStreamingIdle;
  }
  m_indexRead += got;
  if (m_indexRead < int(m_index.size())) return kStreamingData;
  // The fetched bytes must be exactly one INDEX chunk of the size asked for.
  SXFormatPacket head;
  SXFormatIndex index;
  const int size = int(m_index.size());
  // The chunk's own size may be smaller than the fetched size only by its padding, so the range
  // can hold neither a cut chunk nor extra data behind it.
  const bool valid = ReadXChunkHeader(m_index.data(), m_index.size(), &head) == kXOK &&
                     XChunkKindOf(head.kind) == EXChunkKind::Index && head.size <= size &&
                     XPaddedSize(head.size) >= size && ReadXIndex(m_index.data(), head.size, &index) == kXOK;
  const int loaded = valid ? m_seeking->LoadIndex(m_index.data(), size) : kXIndexMalformed;
  m_index.clear();
  m_indexRead = 0;
  if (loaded < 0) return kStreamingBroken3;
  // Back to the index mode with the target time unchanged, so the next step repeats the lookup,
  // which may ask for a deeper sub-index.
  m_seekMode = kSeekByIndex;
  return kStreamingNothingDone;
}

int64_t CXStreaming::GetTimeDuration() {
  CAutoLock lock(m_mutex);
  int64_t d = m_seeking ? m_seeking->GetTimeDuration() : -1;
  // Only a negative duration falls back to "X-Duration"; if that is absent too, the caller gets
  // the negative kXttpNoTime.
  if (d < 0) d = m_response.duration;
  if (d > 0 && m_seeking) m_seeking->SetHintTimeDuration(d);
  return d;
}

int64_t CXStreaming::GetTimePosition() {
  CAutoLock lock(m_mutex);
  return m_x ? m_x->GetTimePosition() : 0;
}

int CXStreaming::GetTimeSeekCapability() {
  CAutoLock lock(m_mutex);
  // An index helps only if the connection can move its byte position. Seeks offered by the server
  // do not depend on that.
  if (m_seeking && m_seeking->GetTimeDuration() > 0 && m_connection &&
      m_connection->GetSeekingType() != kSeekForwardOnly)
    return 1;
  return m_response.seeking || m_response.startSeeking ? 1 : 0;
}

// ---- the rest ----

int CXStreaming::SocketEmptyWait(int ms) {
  VConnection connection;
  {
    CAutoLock lock(m_mutex);
    // Takes a reference under the lock and waits without it, so a long wait does not hold up the
    // other calls.
    connection = m_connection;
  }
  return connection ? connection->SocketEmptyWait(ms) : kRefused;
}

int CXStreaming::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  // Only notes the wish; the next data step sends it. Other states change nothing.
  if (state == ePlayStateNetworkPause) m_pauseRequested = true;
  if (state == ePlayStateNetworkResume) m_pauseRequested = false;
  return 0;
}

EPlayState CXStreaming::GetPlayState() { return EPlayState(-1); }

int CXStreaming::NotifyError(XRESULT code) {
  VConnection connection;
  {
    CAutoLock lock(m_mutex);
    connection = m_connection;
  }
  if (int(code) != kStreamingNoDataError || !connection) return kRefused;
  return connection->NotifyError(code);
}

int CXStreaming::CancelAction() {
  VConnection connection;
  {
    CAutoLock lock(m_mutex);
    // Set under the lock before the connection is told, so a Connect that has not yet made its
    // connection, or is about to return success, still sees the cancel.
    m_cancelled = true;
    connection = m_connection;
  }
  if (connection) connection->CancelAction();
  return 0;
}

VUString CXStreaming::GetComments() {
  CAutoLock lock(m_mutex);
  if (!m_connection) return VUString();
  VSocketStream stream = m_connection->GetStream();
  // Without a stream the socket is null, and the result is an empty string.
  ISocket* socket = stream ? stream->GetSocket() : nullptr;
  VComments comments = VComments::Query(socket);
  return comments ? comments->GetComments() : VUString();
}
