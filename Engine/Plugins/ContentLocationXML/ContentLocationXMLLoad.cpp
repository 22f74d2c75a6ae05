// CContentLocationXML, the working half: downloading, the stored catalog, listing with
// reuse of unchanged entries, finding an entry by id and the cancel operations.
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IHttpClient.h"
#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IArchiveExtractor.h"
#include "Engine/API/IVelmoraBase64.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationXMLNotificator.h"
#include "Engine/Plugins/ContentLocationXML/XMLURLPolicy.h"

using velmora::locations::RedactURL;
using velmora::locations::SplitArchiveMember;

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;
typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSource;
typedef Var<IVelmoraSourceStreamOpening, CVIDTemplate<GID_IVelmoraSourceStreamOpening>> VOpening;
typedef Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>> VCancelAction;
typedef Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>> VComments;

// Reader flags of the file system: open asynchronously (Connect, or a background
// download), and give no reader (or a failing one) for an answer outside 200-299.
constexpr unsigned int kReaderAsync = 0x10;
constexpr unsigned int kReaderMustSucceed = 0x2;
// The buffer size of one ReadData call, 65536 bytes. The cap is checked after each such step, so a
// body can overrun it by less than one step before the loop stops.
constexpr int kReadStep = 64 << 10;
constexpr int kWaitStepMs = 5;
constexpr int kCodePageUTF8 = 65001;

void Log(const VUString& line) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(line.get());
}

// Null-safe: a null string equals nothing, not even an empty text.
bool Is(IUString* s, std::u16string_view text) { return s && UView(s) == text; }

// Gives the first child that is not null, or null for a null tag or one without children. Load
// uses it to take the catalog document out of its stored record, and HasChildElement to tell an
// empty document from a filled one.
VVelmoraXMLTag FirstElement(IVelmoraXMLTag* tag) {
  if (!tag) return VVelmoraXMLTag();
  VVelmoraTypedEnumerator<VVelmoraXMLTag> e = tag->TEnumerateTags();
  while (e && e->Next())
    if (e->GetCurrent()) return VVelmoraXMLTag(e->GetCurrent());
  return VVelmoraXMLTag();
}

// Rewinds the buffer first, because whoever wrote it has left the position at the end. Null stands
// for a missing buffer as well as for one that does not parse, so callers need one test for both.
VVelmoraXMLTag ParseDocument(IVelmoraDataBuffer* data) {
  if (!data) return VVelmoraXMLTag();
  VVelmoraXMLTag root(VelmoraCreate);
  data->SetBinPosition(0);
  IVelmoraObject* s = VelmoraToObject(data)->QueryInterfaceID(GID_IVelmoraSourceStream);
  if (!root || !s || root->Load(VelmoraFromObject<IVelmoraSourceStream>(s), nullptr) != 0) return VVelmoraXMLTag();
  return root;
}

// The member of a zip archive held in memory, or null.
VDataBuffer ExtractFromZIP(IVelmoraDataBuffer* archive, IUString* member) {
  VArchiveExtractor zip(VelmoraCreate);
  if (!zip || !archive || !member) return VDataBuffer();
  archive->SetBinPosition(0);
  IVelmoraObject* s = VelmoraToObject(archive)->QueryInterfaceID(GID_IVelmoraSourceStream);
  zip->SetSource(VelmoraFromObject<IVelmoraSourceStream>(s));
  VDataBuffer out = zip->ExtractFile(member);
  // Detaches the extractor from the archive once the member is out; the result is then rewound so
  // that ParseDocument or any other reader starts at its first byte.
  zip->SetSource(nullptr);
  if (out) out->SetBinPosition(0);
  return out;
}

bool HasChildElement(IVelmoraXMLTag* tag) { return bool(FirstElement(tag)); }

// Gives 0 without a helper or without a stored value. DownloadCatalog takes a port of 0 or less as
// not configured, so a missing setting needs no separate test.
int PortSetting(IVelmoraContentLocationHelper* helper, IUString* key) {
  VUString v = helper ? helper->GetSetting(key) : VUString();
  return v ? CStringOperator::ToI32(v.Text()) : 0;
}

// The stored catalog's attribute naming the URL it was downloaded from.
constexpr char16_t kSourceAttribute[] = u"source";

// scheme://host:port of a URL, the port always written; empty when it does not parse.
std::u16string OriginOf(IUString* url) {
  VInetURL inet = velmora::locations::NewInetURL();
  if (!inet || !url || inet->LoadFromString(url) < 0 || !inet->GetHost()) return {};
  // Scheme and host are lowercased, ASCII letters alone, so that two spellings of one server
  // compare equal.
  std::u16string scheme(UView(inet->GetProtocol()));
  for (char16_t& c : scheme)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  std::u16string host(UView(inet->GetHost()));
  for (char16_t& c : host)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  // Writing the port out makes an https URL without one equal to the same host with an explicit
  // 443. A scheme other than https falls back to 80.
  const int port = inet->GetPort() > 0 ? inet->GetPort() : (scheme == u"https" ? 443 : 80);
  return scheme + u"://" + host + u":" + std::u16string(UView(CStringOperator::FromI32(port)));
}

// Whether source has the origin of one of the catalog's URLs (IUString each; an
// archive member's "::" part left out).
bool FromOneOf(IUString* source, ISmartArray* urls) {
  const std::u16string origin = OriginOf(source);
  const int n = urls ? urls->Count() : 0;
  // An empty origin ends the loop at once. Otherwise a source that does not parse would match a
  // listed URL that does not parse either, as both give an empty string.
  for (int i = 0; i < n && !origin.empty(); ++i) {
    VVelmoraObject o = urls->GetIndexed(i);
    VUString u = o ? VUString(VUString::TBase::Query(o.get())) : VUString();
    if (!u) continue;
    std::u16string archive, member;
    const VUString url = SplitArchiveMember(UView(u), &archive, &member) ? UFromView(archive) : u;
    if (OriginOf(url) == origin) return true;
  }
  return false;
}

typedef Var<IVirtualFS, CVIDTemplate<GID_IVirtualFS>> VVirtualFS;
typedef Var<IHttpClientOwner, CVIDTemplate<GID_IHttpClientOwner>> VHttpClientOwner;

// The client's error for a body over the query's cap.
constexpr std::u16string_view kBodyTooLarge = u"Response body too large";

// Gives -1 when there is no clock. RefusedForSize then refuses nothing and RememberTooLarge
// records nothing, so a missing clock cannot block a download.
int64_t WallMs() {
  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> clock(VelmoraCreate);
  return clock ? clock->GetSystemTimeMilliseconds(nullptr) : -1;
}

// Downloads refused for their size: the redacted URL and the wall-clock time (ms) before
// which it is not asked for again. Shared by every location of the process, bounded.
struct STooLarge {
  // Guards the map below. It is taken after GetLifetime has let go of the object's own mutex, so
  // the two locks are not nested.
  std::mutex lock;
  std::map<std::u16string, int64_t> until;
};
// A function-local static is built once, on first use, even when several threads arrive together.
STooLarge& TooLarge() {
  static STooLarge table;
  return table;
}
// When the table holds this many entries it is emptied as a whole before the next insert. The
// price is that a few large documents may be asked for once more.
constexpr size_t kTooLargeEntries = 256;

VUString HostOf(IUString* url) {
  VInetURL inet = velmora::locations::NewInetURL();
  if (!inet || !url || inet->LoadFromString(url) < 0) return VUString();
  return inet->GetHost();
}

}  // namespace

// ---- downloads ----

bool CContentLocationXML::RefusedForSize(IUString* url) {
  if (!url) return false;
  // The key must be built exactly as in RememberTooLarge. URLs that differ just in what RedactURL
  // removes share one entry.
  const std::u16string key = RedactURL(UView(url));
  const int64_t now = WallMs();
  STooLarge& table = TooLarge();
  std::lock_guard<std::mutex> lock(table.lock);
  auto it = table.until.find(key);
  if (it == table.until.end()) return false;
  if (now >= 0 && now < it->second) return true;
  // Reached when the time has passed or the clock is missing: the entry is dropped and the URL may
  // be asked for again.
  table.until.erase(it);
  return false;
}

// Blocks a URL for the larger of the current and the default lifetime 1. Lifetimes are in seconds
// and the table in milliseconds: 3600 becomes 3,600,000 ms added to the present time.
void CContentLocationXML::RememberTooLarge(IUString* url) {
  const int64_t now = WallMs();
  if (!url || now < 0) return;
  // Not before the list's next scheduled refresh.
  const int64_t refresh = std::max<int64_t>(GetLifetime(1), kXMLDefaultLifetimes[1]) * 1000;
  STooLarge& table = TooLarge();
  std::lock_guard<std::mutex> lock(table.lock);
  if (table.until.size() >= kTooLargeEntries) table.until.clear();
  table.until[RedactURL(UView(url))] = now + refresh;
}

bool CContentLocationXML::Cancelled() {
  CAutoLock lock(m_mutex);
  return m_cancel;
}

// Zero and negative values become 1 ms, so the limit is positive whatever is passed. A download
// already running keeps the limit it read at its start.
void CContentLocationXML::SetDownloadTimeLimit(int ms) {
  CAutoLock lock(m_mutex);
  m_downloadLimitMs = ms > 0 ? ms : 1;
}

// Runs a whole transfer on the calling thread and returns a rewound buffer, or null. A reason goes
// to why when connecting or reading fails, but not when the URL is null, a cancel was seen or the
// size table refuses the URL; callers must expect null without a reason.
VDataBuffer CContentLocationXML::DownloadData(IUString* url, int cap, VUString* why) {
  if (!url) return VDataBuffer();
  int limitMs;
  {
    // The flag and the limit are read together under the lock, and the lock is gone before any
    // network work starts, so a cancel from another thread is not held up.
    CAutoLock lock(m_mutex);
    if (m_cancel) return VDataBuffer();
    limitMs = m_downloadLimitMs;
  }
  // The cap also marks the kind of download: a caller passing kXMLPictureCap gets the shorter
  // picture time limit, if that is below the general one.
  const bool picture = cap == kXMLPictureCap;
  if (picture) limitMs = std::min(limitMs, kXMLPictureTimeLimitMs);
  const std::u16string key = RedactURL(UView(url));
  if (RefusedForSize(url)) {
    Log(UStr(u"HTTP-Download: too large before, not asked again yet: ") + UFromView(key));
    return VDataBuffer();
  }
  Log(UStr(u"HTTP-Download: ") + RedactURL(url));
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(limitMs);
  // Plain http goes through the streaming reader: its opening and reading are interrupted
  // by a cancel at once, and its body arrives piece by piece, so the cap stops it early.
  // https goes through the file system's TLS client with the cap on the query itself, so
  // that it ends as soon as the body outgrows it; no download follows a redirect off
  // https there. Both take the redirect check of the caller's scope (DownloadNamed).
  VSource reader;
  VHttpClientQuery query;
  const std::u16string_view text = UView(url);
  if (velmora::locations::IsSecureURL(text)) {
    VVirtualFS httpfs = g_pGlobal ? g_pGlobal->GetModuleByName<VVirtualFS>("HttpFS") : VVirtualFS();
    VHttpClientOwner owner = httpfs ? VHttpClientOwner::Query(httpfs.Object()) : VHttpClientOwner();
    query = VHttpClientQuery(VelmoraCreate);
    // If the file system, the query or the URL fails here, reader stays null and the common check
    // below reports that it cannot connect.
    if (owner && query && query->SetUrl(url) >= 0) {
      query->SetMaxBodyBytes(cap);
      query->SetRedirectPolicy(velmora::kHttpRedirectNoDowngrade);
      reader = owner->CreateDownload(query, true);
    }
  } else {
    VUString target(url);
    if (text.substr(0, 7) == u"http://") target = UStr(u"httpt://") + UFromView(text.substr(7));
    VFileSystem fs(VelmoraCreate);
    reader = fs ? fs->CreateReader(target, kReaderAsync | kReaderMustSucceed) : VSource();
  }
  if (!reader) {
    if (why) *why = UStr(u"Cannot connect");
    return VDataBuffer();
  }
  // May be null when the reader offers no cancel action, hence the test before each use. The flag
  // polled in the read loop still ends such a download.
  VCancelAction cancel = VCancelAction::Query(reader.Object());
  {
    CAutoLock lock(m_mutex);
    // Publishes the running transfer so that CancelGetSubLocations can stop it from another
    // thread.
    m_running = cancel;
  }
  // A cancel that came before the reader was kept reaches it here.
  if (Cancelled() && cancel) cancel->CancelAction();

  VOpening opening = VOpening::Query(reader.Object());
  int failure = 0;  // the reader's code when it failed
  // A reader without an opening interface counts as connected. Connect may give a positive code on
  // success; it is reset to 0 so that the test for failure == 0 below holds.
  if (opening && (failure = opening->Connect()) >= 0) failure = 0;

  VDataBuffer data(VelmoraCreate);
  bool ok = failure == 0 && data;
  VUString failed;  // why, when the reader does not say
  std::vector<uint8_t> chunk(ok ? kReadStep : 0);
  int64_t total = 0;
  bool tooLarge = false;
  while (ok) {
    if (Cancelled()) {
      ok = false;
      break;
    }
    int n = 0;
    const int r = reader->ReadData(chunk.data(), kReadStep, &n);
    // The bytes are handled before the return code, because the last ones may come in the same
    // call as the end-of-data code and would otherwise be lost.
    if (n > 0) {
      total += n;
      // A body of exactly cap bytes passes and one byte more is refused. The step that crosses the
      // cap is not written to the buffer.
      if (total > cap) {
        tooLarge = true;
        failed = UStr(u"The document is too large");
        ok = false;
        break;
      }
      if (data->WriteData(chunk.data(), n) < 0) {
        ok = false;
        break;
      }
    }
    if (r == velmora::kStreamEndOfData) break;
    // Not ready is no failure: it falls through to the wait below and the read is tried again.
    if (r < 0 && r != velmora::kStreamNotReady) {
      // On the https way the client itself stops at the cap, so the size shows up as its error
      // text. Recognising it here puts the URL into the size table just as the count above does
      // for plain http.
      tooLarge = query && UView(query->GetError()) == kBodyTooLarge;
      failure = r;
      ok = false;
      break;
    }
    // A step without bytes is where the deadline is tested. The short sleep keeps an idle
    // connection from spinning the thread.
    if (n == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        Log(UStr(u"HTTP-Download: timed out: ") + RedactURL(url));
        failed = UStr(u"The download timed out");
        ok = false;
        break;
      }
      if (g_pGlobal) g_pGlobal->Sleep(kWaitStepMs);
    }
  }
  bool cancelled;
  {
    CAutoLock lock(m_mutex);
    // Withdraws the transfer and reads the cancel flag in one locked step. A cancel that arrives
    // after the last read still discards the data, and a later one no longer finds this reader.
    m_running.Release();
    cancelled = m_cancel;
    if (m_cancel) ok = false;
  }
  if (!ok && !cancelled && why) {
    // The reader's own account first (a refused certificate says why), then what failed here.
    VComments comments = VComments::Query(reader.Object());
    VUString said = comments ? comments->GetComments() : VUString();
    if (said && said->GetLength() > 0)
      *why = said;
    else if (failed)
      *why = failed;
    else
      *why = UStr(failure == velmora::kHttpConnectFailed || failure == velmora::kStreamNotReady
                      ? u"Cannot connect"
                      : u"The transfer failed");
  }
  // A reader left before its end stops its transfer.
  if (!ok && cancel) cancel->CancelAction();
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (tooLarge) {
    Log(UStr(u"HTTP-Download: too large: ") + RedactURL(url) + u" (more than " +
        CStringOperator::FromI64(int64_t(cap)) + u" bytes, " + CStringOperator::FromI64(ms) + u" ms)");
    RememberTooLarge(url);
  }
  if (!ok) return VDataBuffer();
  data->SetBinPosition(0);
  return data;
}

// The redirect scope is a local, so it covers the whole of DownloadData, where the query and the
// reader are made. The reason of a failure is not passed on here.
VDataBuffer CContentLocationXML::DownloadNamed(IUString* url, int cap, IUString* service) {
  // The client query and the seekable source that DownloadData makes on this thread take
  // the check with them, to whichever thread sends them.
  velmora::CHttpRedirectScope hops(velmora::locations::DocumentRedirectCheck(UView(service)));
  return DownloadData(url, cap);
}

// Adds the pending post document, saved as UTF-8 XML and Base64-encoded, to the URL as parameter
// rm1. When there is no post or a step fails, the URL comes back as it was, so the request is
// still made. The post is taken under the lock but encoded outside it.
VUString CContentLocationXML::AddPost(IUString* url) {
  VVelmoraXMLTag post;
  {
    CAutoLock lock(m_mutex);
    post = m_post;
  }
  if (!post || !url) return VUString(url);
  VInetURL inet = velmora::locations::NewInetURL();
  if (!inet || inet->LoadFromString(url) < 0) return VUString(url);
  VDataBuffer xml(VelmoraCreate);
  VVelmoraBase64 base64(VelmoraCreate);
  if (!xml || !base64) return VUString(url);
  IVelmoraObject* d = xml.Object()->QueryInterfaceID(GID_IVelmoraDestStream);
  if (!d || post->Save(VelmoraFromObject<IVelmoraDestStream>(d), kCodePageUTF8, kXMLFormatEscaped) < 0)
    return VUString(url);
  VString text = base64->Encode(xml->GetPointer(), xml->GetSize());
  if (!text) return VUString(url);
  inet->SetParameter(UStr(u"rm1"), UStrFromUtf8(text->m_pText, text->m_iLength));
  VUString out = inet->SaveToString();
  return out ? out : VUString(url);
}

// Called once a catalog stream is in hand. Until then each attempt carries the post, so a failed
// server does not use it up; afterwards AddPost returns plain URLs.
void CContentLocationXML::NotifyCatalogDownload() {
  CAutoLock lock(m_mutex);
  m_post = nullptr;
}

VUString CContentLocationXML::GetLastGoodURL() {
  CAutoLock lock(m_mutex);
  return m_lastGoodURL;
}

// Valid indices are 0 to 5, in the order of the attribute table in Load; others give -1. Index 0
// sets how long the stored catalog is kept, index 1 when the list is refreshed.
int64_t CContentLocationXML::GetLifetime(int i) {
  if (i < 0 || i >= 6) return -1;
  CAutoLock lock(m_mutex);
  return m_lifetimes[i];
}

// The catalog document from the first server that gives one; its URL in *from.
VVelmoraXMLTag CContentLocationXML::DownloadCatalog(ISmartArray* urls, IVelmoraContentLocationHelper* helper,
                                                    VUString* from, VUString* listed, VUString* why) {
  // Goes through the servers in order, up to two modes each, until one gives a stream. from and
  // listed are written as soon as a download succeeds, even if the archive member is then missing,
  // so they count only when the returned tag is not null.
  std::vector<VUString> list;
  const int n = urls ? urls->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VVelmoraObject o = urls->GetIndexed(i);
    VUString u = o ? VUString(VUString::TBase::Query(o.get())) : VUString();
    if (u) list.push_back(u);
  }
  // The last good server first.
  VUString lastGood = GetLastGoodURL();
  // Compares hosts alone and swaps: with A, B, C and C last good, the order becomes C, B, A. No
  // server is dropped.
  if (lastGood && CacheOrder() != 0 && !list.empty()) {
    VUString host = HostOf(lastGood);
    for (size_t i = 0; host && i < list.size(); ++i) {
      VUString h = HostOf(list[i]);
      if (h && UView(h) == UView(host)) {
        std::swap(list[0], list[i]);
        break;
      }
    }
  }
  const VUString portKey = GetCatalogName() + u".port";
  VDataBuffer stream;
  // A service configured once is the same address four times: each is asked once.
  std::vector<std::u16string> tried;
  for (size_t i = 0; i < list.size() && !stream && !Cancelled(); ++i) {
    const int port = PortSetting(helper, portKey);
    // Port 8080 gives "full" at 8080, then "httponly" at the URL's own port. Port 80 gives one
    // attempt, "full" at the URL's own port. With no port set, the "full" attempt is skipped and
    // "httponly" alone remains.
    const bool oneAttempt = port == 80;
    const char16_t* modes[2] = {u"full", u"httponly"};
    for (int m = 0; m < (oneAttempt ? 1 : 2) && !stream && !Cancelled(); ++m) {
      // The archive member is kept apart: the URL's parameters belong to the archive.
      std::u16string archive, member;
      const bool hasMember = SplitArchiveMember(UView(list[i]), &archive, &member);
      VInetURL inet = velmora::locations::NewInetURL();
      if (!inet || inet->LoadFromString(hasMember ? UFromView(archive) : list[i]) < 0) continue;
      inet->SetParameter(UStr(u"netmode"), UStr(modes[m]));
      if (!oneAttempt && m == 0) {
        if (port <= 0) continue;
        inet->SetPort(port);
      }
      VUString text = inet->SaveToString();
      if (!text) continue;
      std::u16string attempt(UView(text));
      // The member is part of the comparison, so that two members of one archive count as
      // different attempts.
      if (hasMember) attempt += u"::" + member;
      if (std::find(tried.begin(), tried.end(), attempt) != tried.end()) continue;
      tried.push_back(attempt);
      Log(UStr(u"Playlist: Try (") + modes[m] + u"): " + RedactURL(text) +
          (hasMember ? UStr(u"::") + UFromView(member) : CStringOperator::UEmpty()));
      VUString request = AddPost(text);
      VUString failed;
      VDataBuffer got = DownloadData(request, kXMLDocumentCap, &failed);
      if (!got && failed) {
        Log(UStr(u"Playlist: Not downloaded: ") + failed);
        if (why) *why = failed;
      }
      // The other mode would fetch the same oversized document again.
      if (!got && RefusedForSize(request)) break;
      if (!got) continue;
      {
        CAutoLock lock(m_mutex);
        // Keeps the address without the rm1 parameter and without the member, since its host and
        // scheme are what later checks and the next server order use.
        m_lastGoodURL = text;
      }
      *from = text;
      *listed = list[i];
      // A member that cannot be extracted leaves stream null, and the loops go on to the next mode
      // or server. The post is kept for them too.
      stream = hasMember ? ExtractFromZIP(got, UFromView(member)) : got;
      if (stream) NotifyCatalogDownload();
    }
  }
  if (!stream) {
    Log(UStr(u"Playlist: Download Failed"));
    return VVelmoraXMLTag();
  }
  Log(UStr(u"Playlist: Downloaded"));
  // Parsing comes after the loops: a stream that does not parse gives null, and no further server
  // is asked.
  return ParseDocument(stream);
}

// Returns the entries, or null when no usable catalog was found. A valid stored catalog is
// preferred if useCache is set, otherwise one is downloaded, checked and stored. Lifetimes, macros
// and the about document are brought up to date along the way.
VSmartArray CContentLocationXML::Load(ISmartArray* urls, IVelmoraContentLocationHelper* helper, bool useCache,
                                      VUString* why) {
  const VUString key = GetLocationTypeIDBase();
  VVelmoraModuleSettingsManager store(VelmoraCreate);
  if (!store || !key) return VSmartArray(nullptr);
  VSmartArray entries(nullptr);
  VSmartBank macros(nullptr);
  bool downloadTried = false;
  bool existedBefore = false;
  int result = -1;
  // The second pass runs solely after the catalog has changed the service port, and the pass == 0
  // test there keeps two such catalogs from sending each other round without end.
  for (int pass = 0; pass < 2; ++pass) {
    // Each pass starts with an empty bank, so macros of a catalog that is about to be replaced do
    // not mix with the new ones.
    macros = VSmartBank(VelmoraCreate);
    bool created = false;
    VVelmoraXMLTag record = store->GetXMLSettings(key, true, &created);
    if (!record) break;
    // Taken in the first pass alone, because the second may find the record missing through the
    // deletion made below.
    if (pass == 0) existedBefore = !created;
    VVelmoraXMLTag document;
    // A stored catalog is used only for the service it came from: its addresses (guides,
    // pictures, previews) mean nothing to a service that has moved.
    const VUString source = created ? VUString() : record->GetParameter(kSourceAttribute);
    const bool sameService = source && FromOneOf(source, urls);
    if (!created && useCache && sameService) {
      Log(UStr(u"Playlist: Got from cache"));
      document = FirstElement(record);
      CAutoLock lock(m_mutex);
      // With no download made by this object yet, the stored source stands in as the last good
      // server, which the about document's checks below compare against.
      if (!m_lastGoodURL) m_lastGoodURL = source;
    } else {
      if (!created && useCache) Log(UStr(u"Playlist: Stored for another service, not used"));
      Log(UStr(u"Playlist: Downloading.."));
      downloadTried = true;
      VUString from, listed;
      VVelmoraXMLTag got = DownloadCatalog(urls, helper, &from, &listed, why);
      // A downloaded document is checked before it replaces the stored one, so that a
      // refused or malformed answer leaves the stored catalog as it was.
      if (got) {
        VUString name = got->GetName();
        const bool fine = OnXMLLoaded(from, got, helper) >= 0 && Is(name.get(), u"channels") && HasChildElement(got);
        if (fine) {
          // The old content goes first and the source attribute is set last, after Clean. It
          // stores listed rather than from: from may carry the configured port, say 8080, and its
          // origin would then not match the listed URL on the next load.
          record->Clean();
          record->Add(got.Object());
          record->SetParameter(kSourceAttribute, listed);
          document = got;
        }
      }
      // Removes the empty record just made, so that the next load sees it as created again and not
      // as a stored catalog.
      if (!document && created) store->DeleteXMLSettings(key);
    }
    if (!document) {
      result = -1;
      break;
    }
    VUString rootName = document->GetName();
    if (!Is(rootName.get(), u"channels")) {
      result = -1;
      break;
    }
    {
      static const char16_t* const kAttributes[6] = {u"timeout_catalog2",        u"timeout_catalog_update",
                                                     u"timeout_thumbnail",       u"timeout_thumbnail_update",
                                                     u"timeout_static",          u"timeout_static2"};
      CAutoLock lock(m_mutex);
      for (int i = 0; i < 6; ++i) {
        VUString v = document->GetParameter(kAttributes[i]);
        // An absent attribute leaves the lifetime at its earlier value.
        if (v) m_lifetimes[i] = CStringOperator::ToI64(v.Text());
      }
      // The stored catalog must outlast the refresh time by at least 30 seconds: with 3600 for
      // both, index 0 becomes 3630.
      if (m_lifetimes[0] < m_lifetimes[1] + 30) m_lifetimes[0] = m_lifetimes[1] + 30;
    }
    if (!HasChildElement(document)) {
      result = -1;
      break;
    }
    const VUString portKey = GetCatalogName() + u".port";
    // Read before LoadTag, which is given the helper and may change the setting; the comparison
    // afterwards shows whether it did.
    const int portBefore = PortSetting(helper, portKey);
    entries = LoadTag(document, macros, helper);
    result = 0;
    if (entries && entries->Count() > 0 && PortSetting(helper, portKey) != portBefore && pass == 0) {
      // The catalog moved the service to another port: load it again from there.
      store->DeleteXMLSettings(key);
      continue;
    }
    break;
  }

  VUString about = GetAboutURL();
  if (result >= 0 && about) {
    const VUString aboutKey = key + u".about2";
    store->LimitTimeout(aboutKey, 2700);
    bool created = false;
    VVelmoraXMLTag record = store->GetXMLSettings(aboutKey, true, &created);
    // The about document is fetched just when its record is new. 2700 is in seconds like the
    // lifetimes, so it is asked for again after 45 minutes at the earliest once stored.
    if (record && created) {
      VVelmoraXMLTag doc;
      std::u16string archive, member;
      const VUString lastGood = GetLastGoodURL();
      // The address comes from outside this class's URL list, so it must pass both tests against
      // the last good server: whether that server was https, and whether the host is permitted. If
      // not, doc stays null and nothing is fetched.
      if (velmora::locations::IsFetchableDocumentURL(UView(about), velmora::locations::IsSecureURL(UView(lastGood))) &&
          velmora::locations::IsPermittedHost(UView(about), UView(lastGood))) {
        VDataBuffer data = DownloadNamed(about, kXMLDocumentCap, lastGood);
        doc = ParseDocument(data);
      }
      if (doc) {
        store->SetTimeout(aboutKey, 2700);
        record->Add(doc.Object());
        bool globalCreated = false;
        VVelmoraXMLTag global = store->GetXMLSettings(UStr(u"global.about2"), true, &globalCreated);
        if (global) {
          global->Clean();
          global->Add(doc.Object());
        }
      } else {
        // Without this the empty record would pass for a stored document and stop further tries.
        store->DeleteXMLSettings(aboutKey);
      }
    }
  }
  if (downloadTried) {
    if (result >= 0) {
      // The timeout is renewed after a download, not after a load from the store; otherwise
      // frequent listing would keep an old catalog alive.
      store->SetTimeout(key, int(GetLifetime(0)));
    } else if (!existedBefore) {
      store->DeleteXMLSettings(key);
    }
  }
  {
    CAutoLock lock(m_mutex);
    if (macros) m_macros = macros;
  }
  return result >= 0 ? entries : VSmartArray(nullptr);
}

// ---- listing ----

bool CContentLocationXML::CheckNoChanges(CContentLocationXML* other) {
  if (!other) return false;
  if (other == this) return true;
  auto same = [](const VUString& a, const VUString& b) {
    // Null equals null but not an empty string.
    if (!a || !b) return !a && !b;
    return UView(a.get()) == UView(b.get());
  };
  // Take each side's fields under its own lock, one at a time.
  struct SFields {
    bool live, autoThumb, decorator;
    VUString name, logo, url, hq, preview, guide, thumbnail;
    // Compared by address and not read through, so it needs no reference. Equal views held in two
    // separate tags count as a change.
    IVelmoraXMLTag* view;
  };
  auto read = [](CContentLocationXML* l) {
    CAutoLock lock(l->m_mutex);
    // Filled by position, so the order must follow the members of SFields. A new field that makes
    // entries differ has to be added to the struct, here and to the comparison below.
    return SFields{l->m_live,    l->m_auto,         l->m_decorator,  l->m_name,      l->m_logoURL, l->m_url,
                   l->m_hqPreviewURL, l->m_previewURL, l->m_guideURL, l->m_thumbnailURL, l->m_ownView.get()};
  };
  const SFields a = read(this), b = read(other);
  return a.live == b.live && same(a.name, b.name) && same(a.logo, b.logo) && same(a.url, b.url) &&
         same(a.hq, b.hq) && same(a.preview, b.preview) && same(a.guide, b.guide) &&
         same(a.thumbnail, b.thumbnail) && a.autoThumb == b.autoThumb && a.decorator == b.decorator &&
         a.view == b.view;
}

namespace {

// Gives null for a location of another class, which Merge then leaves as it is.
CContentLocationXML* AsXML(IVelmoraObject* o) {
  IVelmoraObject* l = o ? o->QueryInterfaceID(GID_IVelmoraContentLocation) : nullptr;
  return l ? dynamic_cast<CContentLocationXML*>(VelmoraFromObject<IVelmoraContentLocation>(l)) : nullptr;
}

// New entries that equal an old one (same location id, no changes) are replaced by the
// old object, which keeps what it has prepared.
void Merge(ISmartArray* old, ISmartArray* fresh) {
  const int oldCount = old->Count();
  if (oldCount == 0) return;
  // The search for each entry starts behind the last match. When the order has not changed, each
  // of 100 entries is found at its first probe instead of after a walk from the top.
  int start = 0;
  const int n = fresh->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraObject o = fresh->GetIndexed(i);
    CContentLocationXML* entry = AsXML(o.get());
    if (!entry) continue;
    const VUString id = entry->GetLocationID();
    for (int k = 0; k < oldCount; ++k) {
      // Wraps around: with 3 old entries and start at 2, the probes go 2, 0, 1.
      const int at = (start + k) % oldCount;
      VVelmoraObject candidate = old->GetIndexed(at);
      CContentLocationXML* previous = AsXML(candidate.get());
      if (!previous) continue;
      VUString previousId = previous->GetLocationID();
      if (!id || !previousId || UView(id.get()) != UView(previousId.get())) continue;
      start = (at + 1) % oldCount;
      if (previous->CheckNoChanges(entry)) fresh->SetIndexed(i, candidate.get());
      // The first old entry with the same id decides. If it has changed, the new object stays and
      // the search ends as well.
      break;
    }
  }
}

}  // namespace

VVelmoraEnumerator CContentLocationXML::GetSubLocations(IUString*, bool useCache,
                                                         IVelmoraContentLocationHelper* helper) {
  VSmartArray old(nullptr);
  {
    CAutoLock lock(m_mutex);
    // Clears the flag of an earlier cancel, which would otherwise make each download of this
    // listing give up at once.
    m_cancel = false;
    // An entry with a URL of its own has no list beneath it and gives a null enumerator; LoadID's
    // loop copes with that.
    if (m_url) return VVelmoraEnumerator();
    old = m_subLocations;
  }
  VSmartArray urls = GetCatalogXML();
  VUString why;
  VSmartArray list(nullptr);
  {
    // A load that goes as the last one of this catalog did (the repeat that opens a lost
    // channel again reloads the list each time) sums up what it repeats in one line.
    const VUString key = GetLocationTypeIDBase();
    const std::u16string name = u"catalog load " + std::u16string(key ? UView(key) : std::u16string_view());
    CAXRepeatableStretch trace(name.c_str());
    list = Load(urls, helper, useCache, &why);
    if (const int repeated = trace.End(); repeated > 0)
      Log(UStr(u"Playlist: ") + repeated + u" lines as at the last load left out");
  }
  // Must be taken before a null list is replaced by an empty one below, since the retry state and
  // OnCatalogLoaded need to know the difference.
  const bool loaded = bool(list);
  const bool cancelled = Cancelled();
  // Done before the list is copied and stored, so that the caller and the next merge both see the
  // reused objects.
  if (old && list) Merge(old, list);
  if (!list) list = VSmartArray(VelmoraCreate);
  if (!list) return VVelmoraEnumerator();
  CCatalogRetry retry;
  {
    Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> clock(VelmoraCreate);
    const int64_t now = clock ? clock->GetSystemTimeMilliseconds(nullptr) : 0;
    CAutoLock lock(m_mutex);
    if (loaded) {
      m_retry.Succeeded();
    } else if (!cancelled) {
      // A cancelled load counts neither as success nor as failure, so it does not lengthen the
      // wait before the next try.
      m_retry.Failed(now);
      Log(UStr(u"Playlist: next try in ") + int(CCatalogRetry::DelayMs(m_retry.Failures()) / 1000) + u" s");
    }
    retry = m_retry;
  }
  // The caller walks a copy, while the list itself goes to m_subLocations and the notificator.
  VSmartArray copy = VSmartArray::Query(list->Clone(false).get());
  Var<CContentLocationXMLNotificator, CVIDTemplate<GID_IFolderNotificator>> notificator(
      VelmoraNew<CContentLocationXMLNotificator>(list.get(), GetLocationTypeIDBase().get(), GetLifetime(1), retry));
  {
    CAutoLock lock(m_mutex);
    m_subLocations = list;
    m_notificator = VFolderNotificator(notificator.get());
  }
  // Called with no lock held, so an override may use methods that take the mutex. A cancelled load
  // is not reported.
  if (!cancelled) OnCatalogLoaded(loaded, why.get(), helper);
  return copy ? copy->Enumerate(false) : list->Enumerate(false);
}

void CContentLocationXML::OnCatalogLoaded(bool, IUString*, IVelmoraContentLocationHelper*) {}

CCatalogRetry CContentLocationXML::GetRetry() {
  CAutoLock lock(m_mutex);
  return m_retry;
}

// Sets the flag and picks up the running reader in one locked step, then cancels outside the lock.
// DownloadData publishes its reader first and tests the flag afterwards, so a cancel at any moment
// is caught by one side or the other. The flag stays set until the next GetSubLocations.
int CContentLocationXML::CancelGetSubLocations() {
  VCancelAction running;
  {
    CAutoLock lock(m_mutex);
    m_cancel = true;
    running = m_running;
  }
  if (running) running->CancelAction();
  return 0;
}

// Hands the notificator over once; a second call gets an empty one until another listing has made
// a new one.
VFolderNotificator CContentLocationXML::GetNotificator() {
  CAutoLock lock(m_mutex);
  VFolderNotificator n = m_notificator;
  m_notificator = VFolderNotificator();
  return n;
}

// Resolves a path of ids into the chain of locations, beginning with this one. An unmatched part
// adds nothing, so the result may be shorter than the path and its last element need not be the
// place asked for. A path not starting with a backslash gives this location alone.
VSmartArray CContentLocationXML::LoadID(IUString* path, IVelmoraContentLocationHelper* helper) {
  VSmartArray result(VelmoraCreate);
  if (!result) return result;
  result->Add(VelmoraToObject(static_cast<IVelmoraContentLocation*>(this)));
  if (!path || UView(path).substr(0, 1) != u"\\") return result;
  const std::u16string_view text = UView(path);
  VVelmoraContentLocation current(static_cast<IVelmoraContentLocation*>(this));
  std::u16string prefix;
  size_t at = 1;
  // Ids are full paths, so the prefix grows by a part each round. For "\a\b" the first round
  // compares with "\a" and moves at to 3, the second compares with "\a\b" and moves it to 5, past
  // the length of 4, which ends the loop.
  while (at <= text.size()) {
    size_t end = text.find(u'\\', at);
    if (end == std::u16string_view::npos) end = text.size();
    prefix += u"\\";
    prefix += text.substr(at, end - at);
    at = end + 1;
    // Lists with the stored catalog allowed, so that opening a path does not force a download at
    // each level.
    VVelmoraEnumerator e = current->GetSubLocations(UStr(u"*.*"), true, helper);
    while (e && e->Next()) {
      IVelmoraObject* o = e->GetCurrent();
      IVelmoraObject* l = o ? o->QueryInterfaceID(GID_IVelmoraContentLocation) : nullptr;
      if (!l) continue;
      IVelmoraContentLocation* sub = VelmoraFromObject<IVelmoraContentLocation>(l);
      VUString id = sub->GetLocationID();
      if (id && UView(id.get()) == prefix) {
        current = sub;
        result->Add(l);
        break;
      }
    }
  }
  return result;
}
