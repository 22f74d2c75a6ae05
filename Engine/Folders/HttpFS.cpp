/*
 * Sorts a URL by its prefix and hands it either to the shared HTTP client, as a query wrapped in a
 * reader, or to a seekable source. State changes happen under each object's own lock, while Send
 * and AsyncCancel run outside it, so a cancel or the client's callback can get in meanwhile.
 * Succeeded is the common test of a finished query, and FailureOf turns a failed one into a code.
 * Writing goes the other way: bytes collect in a buffer until Flush or the writer's destructor
 * makes one query of them.
 */
#include "Engine/Folders/HttpFS.h"

#include <string>
#include <string_view>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Common/VelmoraClock.h"

using namespace velmora;

namespace {

// IsValidURL's answer for a text whose prefix is in neither scheme list.
constexpr int kForeign = -24;
constexpr int kNoPath = -13;
constexpr int kWaitStepMs = 10;
constexpr std::u16string_view kClientCannotConnect = u"Cannot connect";

typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSource;
typedef Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> VDest;

bool StartsWith(std::u16string_view s, std::u16string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsDownloadScheme(std::u16string_view url) {
  return StartsWith(url, u"http://") || StartsWith(url, u"https://") || StartsWith(url, u"httpudp://");
}

bool IsStreamingScheme(std::u16string_view url) {
  return StartsWith(url, u"httpo://") || StartsWith(url, u"httpu://") || StartsWith(url, u"httpt://");
}

// Both the transfer and the status must be good: a completed transfer with status 404 fails here,
// and a missing response counts as status 0.
bool Succeeded(IHttpClientQuery* query) {
  VHttpResponse response = query->GetResponse();
  const int code = response ? response->GetCode() : 0;
  return query->GetXResult() >= 0 && code >= 200 && code <= 299;
}

// The code a failure reader carries for a query that is done and did not succeed.
int FailureOf(IHttpClientQuery* query) {
  VHttpResponse response = query->GetResponse();
  int failure = int(query->GetXResult());
  // A negative transfer result is kept as it is; the status decides only when the transfer itself
  // went through.
  if (failure >= 0) failure = HttpStatusResult(response ? int(response->GetCode()) : 0);
  // The client reports a connection it could not make as a plain failure with this
  // error; the reader names it as the seekable source does.
  if (UView(query->GetError()) == kClientCannotConnect) failure = kHttpConnectFailed;
  return failure;
}

// The reader's constructor turns a failure of 0 or more into -1, so what comes back can never read
// as a success.
VSource FailedReader(int failure) {
  return VSource(static_cast<IVelmoraSourceStream*>(VelmoraNew<CHttpFSFailedReader>(failure)));
}

// The view points into a temporary string, so the text is copied before that string goes. A query
// without a parsed URL gives an empty text.
std::u16string Redacted(IHttpClientQuery* query) {
  VInetURL url = query->GetInetUrl();
  return url ? std::u16string(UView(url->SaveToStringRedacted())) : std::u16string();
}

void Log(const std::u16string& text) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(UFromView(text));
}

// Reports uploads that nobody waits for: a failure goes to the log. One object for the
// life of the process, so it outlives every queued upload.
class CUploadReporter : public IHttpClientCallback {
 public:
  // The writer that queued the upload may be gone by now, so the report is built from the query
  // alone.
  int OnHttpClientCallback(IHttpClientQuery* query) override {
    if (Succeeded(query)) return 0;
    VHttpResponse response = query->GetResponse();
    std::u16string why = query->GetXResult() < 0 ? std::u16string(UView(query->GetError()))
                                                  : u"status " + AsciiToU16(std::to_string(response->GetCode()));
    Log(u"HttpFS - Upload failed: " + Redacted(query) + u" (" + why + u")");
    return 0;
  }
};
CUploadReporter g_uploadReporter;

}  // namespace

// ---- the file system ----

CHttpFS::CHttpFS() : m_client(VelmoraCreate) {
  // The object exists even without a client; CreateReader, CreateDownload and CreateDestStream
  // then give null.
  if (!m_client) return;
  m_client->SetKeepAliveMode(true, -1);
  m_client->AsyncSetQueueParams(kHttpFSWorkers, -1);
}

CHttpFS::~CHttpFS() {
  // Readers and writers keep their own reference to the client, so releasing m_client alone would
  // not stop it.
  if (m_client) m_client->Froze();
}

int CHttpFS::IsValidURL(IUString* url) {
  if (!url) return kNoPath;
  const std::u16string_view text = UView(url);
  return IsDownloadScheme(text) || IsStreamingScheme(text) ? 0 : kForeign;
}

VSource CHttpFS::CreateReader(IUString* url, unsigned int flags) {
  if (!url || !m_client) return VSource();
  const std::u16string_view text = UView(url);
  const bool async = (flags & kHttpFSAsync) != 0;
  const bool mustSucceed = (flags & kHttpFSMustSucceed) != 0;
  // An asynchronous reader is returned before its outcome is known, so kHttpFSAsync switches the
  // failure reader off: flags 0x14 act like 0x10.
  const bool failureReader = (flags & kHttpFSFailureReader) != 0 && !async;
  if (IsDownloadScheme(text)) {
    VHttpClientQuery query(VelmoraCreate);
    if (!query || query->SetUrl(url) < 0) return failureReader ? FailedReader(kHttpFailed) : VSource();
    if (async) {
      // A reference is held before Start passes the reader's own address to the client as the
      // callback.
      Var<CHttpFSAsyncReader, CVIDTemplate<GID_IVelmoraSourceStream>> reader(
          VelmoraNew<CHttpFSAsyncReader>(m_client.get(), query.get(), mustSucceed));
      if (!reader || reader->Start() < 0) return VSource();
      return VSource(static_cast<IVelmoraSourceStream*>(reader.get()));
    }
    // Tested after kHttpFSAsync, which therefore wins for a download when both are set.
    // mustSucceed is not passed on, because Connect checks for 200-299 itself.
    if ((flags & kHttpFSConnectLater) != 0) {
      Var<CHttpFSPendingDownload, CVIDTemplate<GID_IVelmoraSourceStream>> reader(
          VelmoraNew<CHttpFSPendingDownload>(m_client.get(), query.get()));
      if (!reader) return failureReader ? FailedReader(kHttpFailed) : VSource();
      return VSource(static_cast<IVelmoraSourceStream*>(reader.get()));
    }
    const int sent = m_client->Send(query);
    // This test comes first because the two exits below return null and lose the code. With
    // neither flag set, a 404 answer passes all three and its body is read as the document.
    if (failureReader && !Succeeded(query)) return FailedReader(FailureOf(query));
    if (sent < 0) return VSource();
    if (mustSucceed && !Succeeded(query)) return VSource();
    return VSource::Query(VelmoraToObject(query->GetData().get()));
  }
  if (IsStreamingScheme(text)) {
    VHttpSeekStream source(VelmoraCreate);
    if (!source) return VSource();
    // The last argument puts the connection off until the consumer calls Connect. After a failed
    // connection with neither flag set, the source is still returned.
    const int r = source->ConnectTo(url, nullptr, async || (flags & kHttpFSConnectLater) != 0);
    if (r < 0 && failureReader) return FailedReader(r);
    if (r < 0 && mustSucceed) return VSource();
    return VSource::Query(VelmoraToObject(source.get()));
  }
  return VSource();
}

VSource CHttpFS::CreateDownload(IHttpClientQuery* query, bool mustSucceed) {
  // The caller prepares the query, and its URL must already be set. The download always runs in
  // the background.
  if (!query || !m_client || !query->GetInetUrl()) return VSource();
  Var<CHttpFSAsyncReader, CVIDTemplate<GID_IVelmoraSourceStream>> reader(
      VelmoraNew<CHttpFSAsyncReader>(m_client.get(), query, mustSucceed));
  if (!reader || reader->Start() < 0) return VSource();
  return VSource(static_cast<IVelmoraSourceStream*>(reader.get()));
}

VDest CHttpFS::CreateDestStream(IUString* url, unsigned int) {
  if (IsValidURL(url) != 0 || !m_client) return VDest();
  Var<CHttpFSWriter, CVIDTemplate<GID_IVelmoraFlushableDestStream>> writer(
      VelmoraNew<CHttpFSWriter>(m_client.get(), url));
  return VDest::Query(VelmoraToObject(static_cast<IVelmoraFlushableDestStream*>(writer.get())));
}

// ---- the asynchronous reader ----

CHttpFSAsyncReader::CHttpFSAsyncReader(IHttpClient* client, IHttpClientQuery* query, bool mustSucceed)
    : m_client(client), m_query(query), m_mustSucceed(mustSucceed) {}

// The client holds this object as its callback, so a running download has to be cancelled before
// the members go.
CHttpFSAsyncReader::~CHttpFSAsyncReader() { CancelAction(); }

int CHttpFSAsyncReader::Start() { return m_client->AsyncSend(m_query, this); }

// Runs on a client worker. Results stay in m_query, and the reading methods look at them only
// after seeing m_done under the lock.
int CHttpFSAsyncReader::OnHttpClientCallback(IHttpClientQuery*) {
  CAutoLock lock(m_mutex);
  m_done = true;
  return 0;
}

// Call it without holding m_mutex: the loop leaves the lock once per round so that the callback
// can set m_done, and a caller's own hold would keep the callback out. A timeout of 0 or less only
// reports the present state.
bool CHttpFSAsyncReader::WaitForDone(int64_t timeout) {
  CAutoLock lock(m_mutex);
  if (m_done || timeout <= 0) return m_done;
  const int64_t start = VelmoraGlobalTime();
  while (!m_done && VelmoraGlobalTime() - start < timeout) {
    m_mutex.Leave();
    if (g_pGlobal) g_pGlobal->Sleep(kWaitStepMs);
    m_mutex.Enter();
  }
  return m_done;
}

// The caller must hold m_mutex. Null covers a running, cancelled or failed download and, with
// m_mustSucceed, a status outside 200-299.
CHttpFSAsyncReader::VDataBuffer CHttpFSAsyncReader::BodyLocked() {
  if (!m_done || m_cancelled || m_query->GetXResult() < 0) return VDataBuffer();
  if (m_mustSucceed && !Succeeded(m_query)) return VDataBuffer();
  return m_query->GetData();
}

int CHttpFSAsyncReader::ReadData(void* buffer, int size, int* read) {
  CAutoLock lock(m_mutex);
  if (read) *read = 0;
  // Reading does not wait for the download: the caller gets kStreamPartial with a count of 0 and
  // has to ask again.
  if (!m_done) return kStreamPartial;
  if (m_cancelled) return kStreamEndOfData;
  const int result = m_query->GetXResult();
  if (result < 0) return result;
  if (m_mustSucceed && !Succeeded(m_query)) return kHttpFailed;
  VDataBuffer body = m_query->GetData();
  if (!body) return kStreamEndOfData;
  return body->ReadData(buffer, size, read);
}

int64_t CHttpFSAsyncReader::GetBinDuration() {
  CAutoLock lock(m_mutex);
  VDataBuffer body = BodyLocked();
  return body ? body->GetBinDuration() : -1;
}

int64_t CHttpFSAsyncReader::GetBinPosition() {
  CAutoLock lock(m_mutex);
  VDataBuffer body = BodyLocked();
  return body ? body->GetBinPosition() : -1;
}

int CHttpFSAsyncReader::SetBinPosition(int64_t position) {
  // Waits before taking the lock, since WaitForDone must be able to free it completely.
  WaitForDone(kSeekWait);
  CAutoLock lock(m_mutex);
  VDataBuffer body = BodyLocked();
  if (!body) return kHttpFSStillLoading;
  return body->SetBinPosition(position);
}

VUString CHttpFSAsyncReader::GetComments() {
  CAutoLock lock(m_mutex);
  if (!m_done || m_cancelled) return VUString();
  if (m_query->GetXResult() < 0) {
    VUString error = m_query->GetError();
    return error && error->GetLength() > 0 ? error : UStr(u"The transfer failed");
  }
  // Without m_mustSucceed a 404 counts as a good download and gives no comment; with it the text
  // ends in "status 404".
  if (!m_mustSucceed || Succeeded(m_query)) return VUString();
  VHttpResponse response = m_query->GetResponse();
  return UFromView(u"The server answered with status " +
                   AsciiToU16(std::to_string(response ? int(response->GetCode()) : 0)));
}

int CHttpFSAsyncReader::CancelAction() {
  {
    // The lock covers the flags only. AsyncCancel waits for the callback, which takes m_mutex
    // itself, so calling it under the lock could deadlock. A download already done keeps its
    // result.
    CAutoLock lock(m_mutex);
    if (m_done) return 0;
    // Set along with m_cancelled so that a thread in WaitForDone stops waiting.
    m_done = true;
    m_cancelled = true;
    m_query->SetXResult(kStreamEndOfData);
  }
  // Returns when the query's callback cannot run any more.
  m_client->AsyncCancel(m_query);
  return 0;
}

// ---- the download a caller connects ----

CHttpFSPendingDownload::CHttpFSPendingDownload(IHttpClient* client, IHttpClientQuery* query)
    : m_client(client), m_query(query) {}

int CHttpFSPendingDownload::Connect() {
  {
    CAutoLock lock(m_mutex);
    // Once there is an answer, a further Connect repeats it and sends nothing.
    if (m_outcome != 1) return m_outcome;
    if (m_cancelled) return m_outcome = kHttpCancelled;
  }
  // On this thread, without the lock: CancelAction aborts it from another.
  m_client->Send(m_query);
  CAutoLock lock(m_mutex);
  // A cancel that arrived during Send wins over whatever the transfer brought, even a complete
  // body.
  if (m_cancelled) return m_outcome = kHttpCancelled;
  if (!Succeeded(m_query)) return m_outcome = FailureOf(m_query);
  m_body = m_query->GetData();
  return m_outcome = m_body ? 0 : kHttpFailed;
}

int CHttpFSPendingDownload::CancelAction() {
  {
    CAutoLock lock(m_mutex);
    // Set before the abort, so Connect finds it when the interrupted Send returns.
    m_cancelled = true;
  }
  m_client->AsyncCancel(m_query);
  return 0;
}

int CHttpFSPendingDownload::ReadData(void* buffer, int size, int* read) {
  CAutoLock lock(m_mutex);
  if (read) *read = 0;
  // Before Connect has answered, m_outcome is 1 and a read gives kHttpFailed; after a failed
  // Connect it gives the stored code, such as -64.
  if (!m_body) return m_outcome < 0 ? m_outcome : kHttpFailed;
  return m_body->ReadData(buffer, size, read);
}

int64_t CHttpFSPendingDownload::GetBinDuration() {
  CAutoLock lock(m_mutex);
  return m_body ? m_body->GetBinDuration() : -1;
}

int CHttpFSPendingDownload::SetBinPosition(int64_t position) {
  CAutoLock lock(m_mutex);
  return m_body ? m_body->SetBinPosition(position) : kHttpFailed;
}

int64_t CHttpFSPendingDownload::GetBinPosition() {
  CAutoLock lock(m_mutex);
  return m_body ? m_body->GetBinPosition() : -1;
}

// ---- the writer ----

CHttpFSWriter::CHttpFSWriter(IHttpClient* client, IUString* url) : m_client(client), m_url(url), m_data(VelmoraCreate) {}

// m_unsent starts as true, so a writer released without any write still posts an empty body. The
// callback is the global reporter because this object is going away.
CHttpFSWriter::~CHttpFSWriter() {
  VHttpClientQuery query;
  {
    CAutoLock lock(m_mutex);
    query = MakeQueryLocked();
  }
  if (query) m_client->AsyncSend(query, &g_uploadReporter);
}

VHttpClientQuery CHttpFSWriter::MakeQueryLocked() {
  if (!m_data || !m_url || m_cancelled || !m_unsent) return VHttpClientQuery();
  VHttpClientQuery query(VelmoraCreate);
  if (!query || query->SetUrl(m_url) < 0) return VHttpClientQuery();
  VInetURL url = query->GetInetUrl();
  VUString key = url ? url->GetParameter(UStr(u"name")) : VUString();
  // A "name" parameter with an empty value is treated like a missing one.
  if (!key || UView(key).empty()) key = UStr(u"application/octet-stream");
  VString key8 = CStringOperator::UConvertBuffer(key->m_pText, 0, key->m_iLength);
  query->AddPostUpload(key8, m_data);
  m_query = query;
  return query;
}

int CHttpFSWriter::WriteData(const void* data, int size) {
  CAutoLock lock(m_mutex);
  if (m_cancelled || !m_data) return kHttpFailed;
  // An empty write succeeds without setting m_unsent, so after a Flush it does not cause another
  // POST.
  if (size <= 0) return size == 0 ? 0 : kHttpBadArgument;
  m_unsent = true;
  return m_data->WriteData(data, size);
}

int CHttpFSWriter::Flush() {
  VHttpClientQuery query;
  {
    CAutoLock lock(m_mutex);
    query = MakeQueryLocked();
    m_query.Release();
    // No query with nothing unsent is a success; with bytes still waiting it means that the query
    // could not be made or the writer was cancelled.
    if (!query) return m_unsent ? kHttpFailed : 0;
    // Sent bytes are not sent again: the next upload starts empty.
    m_data = VDataBuffer(VelmoraCreate);
    // Buffer and flag are reset under the lock before Send, so writes during the transfer go to
    // the new buffer. They stay reset if Send fails, so the destructor does not retry.
    m_unsent = false;
  }
  const int r = m_client->Send(query);
  if (r < 0) return r;
  return Succeeded(query) ? 0 : kHttpFailed;
}

int CHttpFSWriter::CancelAction() {
  VHttpClientQuery query;
  {
    CAutoLock lock(m_mutex);
    // With the flag set and the buffer and URL released, MakeQueryLocked gives null, and the
    // destructor sends nothing.
    m_cancelled = true;
    query = m_query;
    m_query.Release();
    m_data.Release();
    m_url.Release();
  }
  if (query) m_client->AsyncCancel(query);
  return 0;
}
