// CContentLocationXML, background preparation: logos, programme guides, thumbnails and
// durations of entries, and the pictures of view data records, step by step through the
// per-file information cache; the compress masks and the change check.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/API/IVelmoraThumbGenerator.h"
#include "Engine/API/IZLibServer.h"
#include "Engine/Plugins/ContentLocation/ContentLocationXMLData.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"
#include "Engine/Plugins/ContentLocationXML/XMLURLPolicy.h"

using velmora::locations::IsFetchableDocumentURL;
using velmora::locations::IsSecureURL;
using velmora::locations::IsStreamURL;

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

// In seconds, the unit SetTimeout also gets from the lifetimes: 7 * 24 * 3600 is one week.
constexpr int kViewPictureLifetime = 604800;
// Guides this short are stored as they came.
constexpr int kGuideCompressFrom = 16;

// Gives -1 without a clock, so the age tests in PreloadEntry check now >= 0 before they trust a
// difference.
int64_t NowMs() {
  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> clock(VelmoraCreate);
  return clock ? clock->GetSystemTimeMilliseconds(nullptr) : -1;
}

IVelmoraSourceStream* AsSource(IVelmoraDataBuffer* data) {
  IVelmoraObject* s = data ? VelmoraToObject(data)->QueryInterfaceID(GID_IVelmoraSourceStream) : nullptr;
  return s ? VelmoraFromObject<IVelmoraSourceStream>(s) : nullptr;
}

// Takes null and gives null back, so the results of GetPicture and GetThumb can be passed in
// unchecked.
VVelmoraDIB Decode(IVelmoraImage* image) {
  if (!image) return VVelmoraDIB();
  VVelmoraPictureDecoderManager decoders(VelmoraCreate);
  return decoders ? decoders->Decode(image) : VVelmoraDIB();
}

// The bytes as a picture (not decoded yet); null for what no decoder takes.
VVelmoraPicture LoadPicture(IVelmoraDataBuffer* data) {
  VVelmoraPictureDecoderManager decoders(VelmoraCreate);
  if (!decoders || !data) return VVelmoraPicture();
  // The buffer may have been read or written before, so it is rewound for the decoder to start at
  // the first byte.
  data->SetBinPosition(0);
  VVelmoraImage image = decoders->LoadVelmoraImage(AsSource(data));
  return VVelmoraPicture::Query(image.Object());
}

// The bytes as a picture that decodes; null for anything else. The bitmap it decoded to
// goes to *decoded when asked for, so that a picture is never decoded twice.
VVelmoraPicture PictureOf(IVelmoraDataBuffer* data, VVelmoraDIB* decoded = nullptr) {
  VVelmoraPicture picture = LoadPicture(data);
  VVelmoraDIB bitmap = picture ? Decode(picture) : VVelmoraDIB();
  if (!bitmap) return VVelmoraPicture();
  if (decoded) *decoded = bitmap;
  return picture;
}

// Whether a URL of the catalog may be fetched: an http(s) document URL (https only after
// an https catalog) on a host the service may name. A refused host is logged.
bool MayFetch(IUString* url, IUString* lastGood) {
  // The plain text check goes first because IsPermittedHost may have to look the host name up.
  if (!url || !IsFetchableDocumentURL(UView(url), IsSecureURL(UView(lastGood)))) return false;
  if (velmora::locations::IsPermittedHost(UView(url), UView(lastGood))) return true;
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled())
    log->AddLogString((UStr(u"HTTP-Download: host refused: ") + velmora::locations::RedactURL(url)).get());
  return false;
}

VVelmoraXMLTag Parse(IVelmoraDataBuffer* data) {
  VVelmoraXMLTag root(VelmoraCreate);
  if (!root || !data) return VVelmoraXMLTag();
  data->SetBinPosition(0);
  // A result other than 0 from Load counts as no document, so callers get either a complete tree
  // or null.
  return root->Load(AsSource(data), nullptr) == 0 ? root : VVelmoraXMLTag();
}

}  // namespace

// Step 0 fills records from the per-file cache without network use; step 1 downloads and stores at
// most one picture per call. The record state links the two: step 1 takes only records that step 0
// has marked eStateCacheTried. Downloads and decoding run with no record locked, so readers of a
// record are not held up.
void CContentLocationXML::PreloadViewData(int step, bool* done, ISmartBank* viewData) {
  VVelmoraFileSettingsManager files(VelmoraCreate);
  const VUString type = CStringOperator::UFromBufferConst(GetLocationTypeID());
  const VUString lastGood = GetLastGoodURL();
  std::vector<VContentLocationXMLData> records;
  VVelmoraEnumerator e = viewData->EnumerateBodies(false);
  while (e && e->Next()) {
    IVelmoraObject* o = e->GetCurrent();
    auto* record = o ? dynamic_cast<CContentLocationXMLData*>(o) : nullptr;
    if (record) records.emplace_back(record);
  }
  int64_t budget;
  {
    // The budget is copied so that m_mutex is free again before any record lock is taken below.
    CAutoLock lock(m_mutex);
    budget = m_viewPictureBudget;
  }
  // Whether the picture of record r fits the view's budget beside the pictures its
  // records hold now; a refusal names the picture in the log.
  auto fits = [&](CContentLocationXMLData* r, IVelmoraImage* picture) {
    if (!picture) return false;
    int64_t held = 0;
    for (VContentLocationXMLData& other : records) {
      CAutoLock lock(other->Lock());
      // Counts the real memory of a decoded bitmap, row padding included. An image that is not a
      // bitmap adds nothing.
      if (VVelmoraDIB dib = VVelmoraDIB::Query(other->image.Object())) held += int64_t(dib->GetPitch()) * dib->GetHeight();
    }
    // Estimates four bytes per pixel from the size alone, before decoding. A 1920x1080 picture
    // needs 8294400 bytes, so with a budget of 10000000 it fits beside 1000000 held bytes but not
    // beside 2000000. The cast comes first so that the product is computed in 64 bits.
    const int64_t bytes = int64_t(picture->GetWidth()) * picture->GetHeight() * 4;
    if (held + bytes <= budget) return true;
    VUString name, url;
    {
      CAutoLock lock(r->Lock());
      name = r->name;
      url = r->pictureURL;
    }
    VAXLogger log(VelmoraCreate);
    if (log && !log->IsDisabled()) {
      const std::string text = "Catalog picture refused, past the view's picture budget of " + std::to_string(budget) +
                               " bytes (" + std::to_string(picture->GetWidth()) + "x" +
                               std::to_string(picture->GetHeight()) + "): ";
      log->AddLogString((UStrFromUtf8(text.c_str()) + name + u" " + velmora::locations::RedactURL(url)).get());
    }
    return false;
  };
  auto infoOf = [&](CContentLocationXMLData* r) {
    VUString name;
    {
      CAutoLock lock(r->Lock());
      name = r->name;
    }
    // The cache key is the location type, a backslash and the record's name. A record without a
    // name has no cache entry, and both steps accept the null info.
    VVelmoraFileID id = files && name ? files->CreateFileID(type + u"\\" + name) : VVelmoraFileID();
    return id ? files->GetFileInfo(id) : VVelmoraFileThumbInfo();
  };
  if (step == 0) {
    for (VContentLocationXMLData& r : records) {
      {
        CAutoLock lock(r->Lock());
        if (r->image || r->state != CContentLocationXMLData::eStateNew) continue;
      }
      VVelmoraFileThumbInfo info = infoOf(r.get());
      VVelmoraPicture stored = info ? info->GetThumb() : VVelmoraPicture();
      // The budget is checked before decoding, so a refused picture does not take up bitmap memory
      // even for a moment.
      VVelmoraDIB image = stored && fits(r.get(), stored) ? Decode(stored) : VVelmoraDIB();
      CAutoLock lock(r->Lock());
      if (image) {
        r->image = VVelmoraImage(image.get());
        *done = false;
      }
      // The state moves on whether or not the cache had a picture; otherwise step 1 would pass the
      // record over.
      r->state = CContentLocationXMLData::eStateCacheTried;
    }
    SetGeneration(1);
    return;
  }
  if (step != 1) return;
  // Done is assumed first and taken back to 1 further down when a picture was loaded. A pass that
  // loads nothing therefore ends the preparation.
  SetGeneration(kGenerationDone);
  for (VContentLocationXMLData& r : records) {
    VUString url;
    {
      CAutoLock lock(r->Lock());
      if (r->image || r->state != CContentLocationXMLData::eStateCacheTried) continue;
      url = r->pictureURL;
    }
    if (!MayFetch(url, lastGood)) continue;
    VDataBuffer data = DownloadNamed(url, kXMLPictureCap, lastGood);
    VVelmoraPicture picture = LoadPicture(data);
    if (!picture || Cancelled() || !fits(r.get(), picture)) continue;
    VVelmoraDIB image = Decode(picture);
    if (!image) continue;
    VVelmoraFileThumbInfo info = infoOf(r.get());
    // The cache is written only after the picture has decoded, so bytes that merely look like a
    // picture are not kept for a week.
    if (info) {
      info->SetThumb(picture);
      info->SetTimeout(kViewPictureLifetime);
    }
    {
      CAutoLock lock(r->Lock());
      r->image = VVelmoraImage(image.get());
      r->state = CContentLocationXMLData::eStateLoaded;
    }
    // One picture per call: the generation returns to 1 so that step 1 can run again for the
    // remaining records.
    SetGeneration(1);
    *done = false;
    return;
  }
}

// Steps 0 and 1 deal with the logo, 2 with the guide, 3 and 4 with the thumbnail. A step whose
// condition does not hold falls through to the common end, which still refreshes time and duration
// and advances the generation. The early returns skip that end, so the generation stays where it
// was.
void CContentLocationXML::PreloadEntry(int step, bool* done, IVelmoraContentLocationHelper* helper) {
  VUString id, logoURL, guideURL, thumbnailURL, lastGood;
  bool live, autoThumb, haveLogo, haveThumbnail;
  int64_t lastThumbnail, lifetimes[6];
  {
    // All fields are copied in one go, so the step works on a consistent set while downloads and
    // decoding run without the lock.
    CAutoLock lock(m_mutex);
    id = m_locationId;
    logoURL = m_logoURL;
    guideURL = m_guideURL;
    thumbnailURL = m_thumbnailURL;
    lastGood = m_lastGoodURL;
    live = m_live;
    autoThumb = m_auto;
    haveLogo = bool(m_logo);
    haveThumbnail = bool(m_thumbnail);
    lastThumbnail = m_thumbnailTime;
    std::copy(std::begin(m_lifetimes), std::end(m_lifetimes), std::begin(lifetimes));
  }
  VVelmoraFileSettingsManager files(VelmoraCreate);
  VVelmoraFileID file = files ? files->CreateFileID(id) : VVelmoraFileID();
  VVelmoraFileThumbInfo info = file ? files->GetFileInfo(file) : VVelmoraFileThumbInfo();
  VVelmoraFileSettings settings = file ? files->GetFileSettings(file) : VVelmoraFileSettings();
  if (!info || !settings) return;
  const int64_t now = NowMs();
  // Entries that are not live, or that have a guide, use lifetimes[5] and lifetimes[4] for their
  // thumbnail timeouts; the others use lifetimes[2].
  const bool staticKind = !live || bool(guideURL);

  if (step == 0 && !haveLogo) {
    VVelmoraDIB logo = Decode(settings->GetPicture());
    CAutoLock lock(m_mutex);
    m_logo = logo ? VVelmoraImage(logo.get()) : VVelmoraImage();
    *done = false;
  } else if (step == 1 && logoURL) {
    VVelmoraDIB fetched;
    // Only a missing logo is downloaded. One already in the file settings is just decoded again.
    if (!settings->GetPicture() && MayFetch(logoURL, lastGood)) {
      VVelmoraPicture picture = PictureOf(DownloadNamed(logoURL, kXMLPictureCap, lastGood), &fetched);
      if (Cancelled()) return;
      if (picture) settings->SetPicture(picture);
    }
    // Reuses the bitmap PictureOf produced, so a fresh logo is not decoded twice. After a failed
    // download this yields null and the logo is cleared.
    VVelmoraDIB logo = fetched ? fetched : Decode(settings->GetPicture());
    CAutoLock lock(m_mutex);
    // Checked again under the lock, because a cancel may have arrived while the logo was being
    // decoded.
    if (m_cancel) return;
    m_logo = logo ? VVelmoraImage(logo.get()) : VVelmoraImage();
    *done = false;
  } else if (step == 2 && guideURL) {
    int64_t storedTime = -1;
    VDataBuffer stored = info->GetProgram(&storedTime);
    VDataBuffer bytes;
    Var<IZLibServer, CVIDTemplate<GID_IZLibServer>> zlib(VelmoraCreate);
    // The lifetime is in seconds and the times in milliseconds: a lifetime of 3600 allows a
    // difference of 3600000. The absolute value also makes a guide stale when its time lies too
    // far ahead, as after the clock was set back.
    const bool usable = stored && storedTime >= 0 && now >= 0 && std::llabs(now - storedTime) <= lifetimes[4] * 1000;
    if (usable) {
      stored->SetBinPosition(0);
      bytes = zlib ? zlib->Uncompress(AsSource(stored), eZLibWrapZlib) : VDataBuffer();
      // Data that does not unpack is taken as it is only up to the size below which guides are
      // stored uncompressed. Anything longer leaves bytes null, and the parse below then yields
      // nothing.
      if (!bytes && stored->GetSize() <= kGuideCompressFrom) bytes = stored;
    } else if (MayFetch(guideURL, lastGood)) {
      bytes = DownloadNamed(guideURL, kXMLDocumentCap, lastGood);
      if (Cancelled()) return;
      if (bytes && bytes->GetSize() > kGuideCompressFrom && zlib) {
        VDataBuffer packed = zlib->Compress(AsSource(bytes), eZLibWrapZlib);
        // When packing fails the cache keeps what it had, but the downloaded guide is still parsed
        // and shown.
        if (packed) info->SetProgram(packed, now);
      } else if (bytes) {
        info->SetProgram(bytes, now);
      }
    }
    VVelmoraXMLTag root = Parse(bytes);
    VVelmoraMobileTVProgram program(VelmoraCreate);
    // m_program is replaced only by a guide that loaded, so a bad document leaves the earlier one
    // in place.
    if (root && program && program->LoadFromXML(root) >= 0) {
      CAutoLock lock(m_mutex);
      m_program = program;
    }
    *done = false;
  } else if (step == 3 || (step == 4 && (thumbnailURL || autoThumb))) {
    // Step 3 only fills a gap. Step 4 also renews the picture of a live entry older than
    // lifetimes[3]: with 300 seconds, one taken 301 seconds ago is fetched again and one taken 299
    // seconds ago stays.
    bool wanted = !info->GetThumb();
    if (!wanted && step == 4)
      wanted = live && lastThumbnail != -1 && now >= 0 && std::llabs(now - lastThumbnail) > lifetimes[3] * 1000;
    if (wanted) {
      // The automatic flag wins over a given thumbnail URL; without a URL the stream is the only
      // source.
      if (!thumbnailURL || autoThumb) {
        // A picture grabbed from the stream itself, only from the service's streams, whose
        // redirects pass the same rule (the transfers the generator's source makes on this
        // thread take the scope's check). The grab runs without the lock, so that a
        // cancel reaches it at once.
        const VUString full = GetFullURL();
        VVelmoraObject g = helper ? helper->GetDefaultThumbGenerator() : VVelmoraObject();
        VVelmoraThumbGenerator generator = VVelmoraThumbGenerator::Query(g.get());
        if (generator && full && IsStreamURL(UView(full)) &&
            velmora::locations::IsPermittedHost(UView(full), UView(lastGood)) && !Cancelled()) {
          files->Flush();
          velmora::CHttpRedirectScope hops(velmora::locations::DocumentRedirectCheck(UView(lastGood)));
          generator->GetFileInfo(full, id);
        }
      } else if (MayFetch(thumbnailURL, lastGood)) {
        VVelmoraPicture picture = PictureOf(DownloadNamed(thumbnailURL, kXMLPictureCap, lastGood));
        CAutoLock lock(m_mutex);
        if (m_cancel) return;
        if (picture) info->SetThumb(picture);
      }
      if (Cancelled()) return;
      // Set even when no picture arrived, so a failed attempt gets a timeout too.
      info->SetTimeout(int(staticKind ? lifetimes[5] : lifetimes[2]));
    }
    // Matters for static entries still without a picture: lifetimes[4] replaces the lifetimes[5]
    // just set. For the others both lines give the same value.
    if (!info->GetThumb()) info->SetTimeout(int(staticKind ? lifetimes[4] : lifetimes[2]));
  }

  if (Cancelled()) return;
  const int64_t time = info->GetTime();
  VVelmoraDIB bitmap;
  // An entry that already shows a thumbnail decodes again only at step 4, after a possible
  // renewal. One without tries from step 0, so a cached picture appears before any download.
  const bool decode = haveThumbnail ? step == 4 : (step == 0 || step == 3 || step == 4);
  if (decode) bitmap = Decode(info->GetThumb());
  const int64_t duration = info->GetDuration();
  CAutoLock lock(m_mutex);
  if (m_cancel) return;
  m_thumbnailTime = time;
  if (decode) {
    // A null bitmap keeps the thumbnail shown so far.
    if (bitmap) m_thumbnail = bitmap;
    *done = false;
  }
  m_duration = duration;
  const int g = GetGeneration();
  // Counts on from the current generation: 3 becomes 4, and 4 becomes kGenerationDone because 4 +
  // 1 reaches 5.
  if (g != kGenerationDone) SetGeneration(g + 1 >= 5 ? kGenerationDone : g + 1);
}

// Runs one step and reports through done whether it left everything as it was: the helpers set the
// flag to false once they have stored something. Returns 1 without the preload capability,
// otherwise 0, even if a download failed.
int CContentLocationXML::Preload(int step, bool* done, IVelmoraContentLocationHelper* helper) {
  bool nothing = true;
  if (!(GetCAPS() & kLocationCapsPreload)) {
    if (done) *done = true;
    return 1;
  }
  VSmartBank viewData(nullptr);
  VUString id;
  {
    CAutoLock lock(m_mutex);
    // Each call starts with a cleared flag, so an earlier cancel does not stop this step.
    m_cancel = false;
    viewData = m_viewData;
    id = m_locationId;
  }
  if (viewData) {
    PreloadViewData(step, &nothing, viewData);
  } else if (id) {
    PreloadEntry(step, &nothing, helper);
  } else {
    SetGeneration(kGenerationDone);
  }
  if (done) *done = nothing;
  return 0;
}

// The flag is set before the running action is cancelled, so a download that returns early already
// finds Cancelled() true and its result is dropped. The cancel calls are made outside the lock,
// which the preparing thread needs to finish.
int CContentLocationXML::CancelPreload(IVelmoraContentLocationHelper* helper) {
  Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>> running;
  {
    CAutoLock lock(m_mutex);
    m_cancel = true;
    running = m_running;
  }
  VVelmoraObject g = helper ? helper->GetDefaultThumbGenerator() : VVelmoraObject();
  VVelmoraThumbGenerator generator = VVelmoraThumbGenerator::Query(g.get());
  if (generator) generator->CancelAction();
  if (running) running->CancelAction();
  return 0;
}

// Each dropped item lowers the generation to the step that can restore it, and the minimum keeps
// the earliest one. Mask 0x5 at generation 4 gives 3 for the thumbnail, then 1 for the logo.
// Sub-locations have no preparation step, so 0x8 leaves the generation alone.
void CContentLocationXML::Compress(uint32_t mask) {
  CAutoLock lock(m_mutex);
  int g = GetGeneration();
  if (mask & 0x1) {
    m_thumbnail = nullptr;
    g = std::min(g, 3);
  }
  if (mask & 0x2) {
    m_program = nullptr;
    g = std::min(g, 2);
  }
  if (mask & 0x4) {
    m_logo = nullptr;
    g = std::min(g, 1);
  }
  if (mask & 0x8) m_subLocations = nullptr;
  SetGeneration(g);
}

// Uses the same age limit as step 4 of PreloadEntry, so an entry reported here is one that step
// will renew.
bool CContentLocationXML::CheckChange(int64_t now) {
  CAutoLock lock(m_mutex);
  if (m_thumbnailTime == -1 || !m_live) return false;
  const bool changed = std::llabs(now - m_thumbnailTime) > m_lifetimes[3] * 1000;
  // Only an entry past step 4 is sent back; one still being prepared reaches that step by itself.
  if (changed && GetGeneration() > 4) SetGeneration(4);
  return changed;
}
