// CHttpFS: the HTTP file system (module "HttpFS", an IVirtualFS module with merit 5000,
// one shared instance). Through the file-system front end it turns URLs into readers and
// writers:
//   - "http://", "https://" and "httpudp://": whole-document downloads through the file system's own
//     HTTP client (keep-alive, kHttpFSWorkers asynchronous workers): the body in memory,
//     or with flag kHttpFSAsync a reader that downloads in the background (cancelling
//     or releasing it closes its connection at once, so an abandoned transfer never
//     holds a worker that another download waits for);
//   - "httpt://", "httpu://", "httpo://": the seekable HTTP source, connected at once or,
//     with kHttpFSAsync, when the consumer calls Connect on its opening facet;
//   - writers for the download schemes that POST what was written.
// Prefixes compare case-sensitively; https goes through the client's TLS (verified
// peers, see Engine/Networking/Tls), never through the seekable source. Other subsystems
// reach the client through the IHttpClientOwner facet (the TV login sets its session
// cookie there; the service's documents start their capped downloads there). Destruction freezes the client: nothing is sent after it.
//
// Flags of CreateReader: kHttpFSMustSucceed gives no reader unless the server answered
// 200-299 (download) or the connection succeeded (streaming); kHttpFSAsync as above;
// kHttpFSConnectLater is for a caller that must be able to cancel the transfer while it
// waits for it: it keeps the reader where its cancel reaches it and then calls Connect.
// A streaming scheme's source is then made unconnected, as with kHttpFSAsync; a download
// is sent by Connect (CHttpFSPendingDownload), which answers as a failure reader does. The
// asynchronous reader honours kHttpFSMustSucceed too: it then reads -1 for an answer
// outside 200-299. kHttpFSFailureReader (for callers that tell the user why a URL cannot
// be read): a download or connection that fails, or an answer outside 200-299, gives a
// reader that carries the failure's code (-61 no connection, -69 no answer, -64 not
// found, ...: see HttpStatusResult) in place of no reader or the error page's body.
//
// Writers: everything written is collected in memory. Flush sends it as one POST at once
// and answers the outcome (0 only for a 200-299 answer); releasing the writer sends what
// is left asynchronously and logs a failed upload. The upload key is the URL parameter
// "name" ("application/octet-stream" without one): a key with "/" is the raw body's
// content type, any other key names the one part of a multipart form.
//
// The asynchronous reader describes a failed download for people (IVelmoraComments): the
// client's error text (a refused certificate says why), or the status the server
// answered when it had to succeed; null while it runs, after a success or a cancel.
//
// Threads: the module keeps no state besides its client; readers and writers lock
// themselves. The asynchronous reader is called back on the client's worker thread.
#pragma once

#include "Engine/API/IHttpClient.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
inline constexpr unsigned int kHttpFSMustSucceed = 0x2;
inline constexpr unsigned int kHttpFSFailureReader = 0x4;
inline constexpr unsigned int kHttpFSAsync = 0x10;
inline constexpr unsigned int kHttpFSConnectLater = 0x40;
inline constexpr int kHttpFSMerit = 5000;
// Workers of the client's queue: more than the downloads that wait on one at a time
// (each thread that downloads holds one transfer, and an abandoned one ends at once).
inline constexpr int kHttpFSWorkers = 6;
// SetBinPosition of an asynchronous reader whose download is still running.
inline constexpr int kHttpFSStillLoading = -23;
}  // namespace velmora

class CHttpFS : public CImplements6<IVirtualFS, CVIDTemplate<GID_IVirtualFS>, IFolderSourceStream,
                                    CVIDTemplate<GID_IFolderSourceStream>, IFolderDestStream,
                                    CVIDTemplate<GID_IFolderDestStream>, IHttpClientOwner,
                                    CVIDTemplate<GID_IHttpClientOwner>, IVelmoraModuleHeaping,
                                    CVIDTemplate<GID_IVelmoraModuleHeaping>, IVelmoraModuleMerit,
                                    CVIDTemplate<GID_IVelmoraModuleMerit>, CVelmoraObject> {
 public:
  CHttpFS();
  ~CHttpFS() override;

  int IsValidURL(IUString* url) override;
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CreateReader(IUString* url,
                                                                                unsigned int flags) override;
  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> CreateDestStream(IUString* url,
                                                                                unsigned int flags) override;
  VHttpClient GetHttpClient() override { return m_client; }
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CreateDownload(IHttpClientQuery* query,
                                                                                bool mustSucceed) override;

  const char* GetModuleName() override { return "HttpFS"; }
  unsigned int GetMainInterfaceID() override { return GID_IVirtualFS; }
  int GetModuleHeaping() override { return 2; }
  int GetModuleMerit() override { return velmora::kHttpFSMerit; }

 private:
  VHttpClient m_client;
};

// A download running on the client's workers, read once it is done.
class CHttpFSAsyncReader
    : public CImplements4<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, IVelmoraStreamBinSeek,
                          CVIDTemplate<GID_IVelmoraStreamBinSeek>, IVelmoraCancelAction,
                          CVIDTemplate<GID_IVelmoraCancelAction>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, CVelmoraObject>,
      public IHttpClientCallback {
 public:
  static constexpr int64_t kSeekWait = 100000000;  // 10 s

  CHttpFSAsyncReader(IHttpClient* client, IHttpClientQuery* query, bool mustSucceed);
  ~CHttpFSAsyncReader() override;
  // Starts the download (once the creator holds its reference).
  int Start();

  int ReadData(void* buffer, int size, int* read) override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t position) override;
  int64_t GetBinPosition() override;
  int CancelAction() override;
  // Why the finished download failed (see CHttpFS); null otherwise.
  VUString GetComments() override;
  int OnHttpClientCallback(IHttpClientQuery* query) override;

  // True once done; waits up to timeout (100-ns units) for it.
  bool WaitForDone(int64_t timeout);

 private:
  typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;
  VDataBuffer BodyLocked();

  VHttpClient m_client;
  VHttpClientQuery m_query;
  bool m_mustSucceed;
  bool m_done = false;
  bool m_cancelled = false;
};

// A download a caller connects (kHttpFSConnectLater): Connect sends the query on the
// caller's thread and answers as a failure reader does (the failure's code, or the
// status's for an answer outside 200-299; 0 with the body in; -6 after a cancel);
// CancelAction from another thread ends the transfer at once (the client's AsyncCancel
// aborts a query being sent). A failed or cancelled one reads as its code; a good one as
// its body, a document of seeking type 2, like the download CreateReader gives.
class CHttpFSPendingDownload
    : public CImplements4<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, IVelmoraStreamBinSeek,
                          CVIDTemplate<GID_IVelmoraStreamBinSeek>, IVelmoraSourceStreamOpening,
                          CVIDTemplate<GID_IVelmoraSourceStreamOpening>, IVelmoraStreamSeekType,
                          CVIDTemplate<GID_IVelmoraStreamSeekType>, CVelmoraObject> {
 public:
  CHttpFSPendingDownload(IHttpClient* client, IHttpClientQuery* query);

  int Connect() override;
  int CancelAction() override;
  int ReadData(void* buffer, int size, int* read) override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t position) override;
  int64_t GetBinPosition() override;
  int GetSeekingType() override { return velmora::kSeekRandomLocal; }

 private:
  typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

  VHttpClient m_client;
  VHttpClientQuery m_query;
  VDataBuffer m_body;   // once connected with a good answer
  int m_outcome = 1;    // 1 before Connect's answer, then what Connect answered
  bool m_cancelled = false;
};

// What kHttpFSFailureReader gives for a URL that cannot be read: every read and Connect
// answer the failure's code (negative).
class CHttpFSFailedReader : public CImplements2<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>,
                                                IVelmoraSourceStreamOpening, CVIDTemplate<GID_IVelmoraSourceStreamOpening>,
                                                CVelmoraObject> {
 public:
  explicit CHttpFSFailedReader(int failure) : m_failure(failure < 0 ? failure : -1) {}
  int ReadData(void*, int, int* read) override {
    if (read) *read = 0;
    return m_failure;
  }
  int Connect() override { return m_failure; }
  int CancelAction() override { return 0; }

 private:
  const int m_failure;
};

// Collects written bytes and POSTs them (see CHttpFS).
class CHttpFSWriter : public CImplements2<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>,
                                          IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>,
                                          CVelmoraObject> {
 public:
  CHttpFSWriter(IHttpClient* client, IUString* url);
  ~CHttpFSWriter() override;

  // -1 once cancelled or after a failed buffer.
  int WriteData(const void* data, int size) override;
  // Sends what was written now; 0 when the server answered 200-299, else the transfer's
  // negative result, or -1 for another status. Sent bytes are not sent again.
  int Flush() override;
  int CancelAction() override;

 private:
  typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;
  // A query that POSTs the collected bytes, or null.
  VHttpClientQuery MakeQueryLocked();

  VHttpClient m_client;
  VUString m_url;
  VHttpClientQuery m_query;  // the upload sent at release
  VDataBuffer m_data;
  bool m_unsent = true;  // bytes (or an empty start) not yet sent by a Flush
  bool m_cancelled = false;
};
