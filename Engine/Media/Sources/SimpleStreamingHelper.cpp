/*
 * Chooses which streams of a header to take, and holds the stream mask and padding packet size
 * under one mutex. SelectStreams lends the header to the splitter manager, reads the resulting
 * streams, picks one video and one audio stream by lowest bitrate, and fills two parallel lists of
 * ids and choices. InitFields only refreshes the padding size from a splitter the caller already
 * has. Calls into splitters run outside the mutex, which is held just to read or store the fields.
 */
#include "Engine/Media/Sources/SimpleStreamingHelper.h"

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMediaXSplitter.h"
#include "Engine/Media/Sources/SourceFacets.h"

using namespace velmora;

namespace {
using VBitrateInfo = Var<IVelmoraStreamBitrateInfo, CVIDTemplate<GID_IVelmoraStreamBitrateInfo>>;
using VSimpleMediaStream = Var<IVelmoraSimpleMediaStream, CVIDTemplate<GID_IVelmoraSimpleMediaStream>>;
using VSourceStream = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>;
constexpr int kChosen = 0;
constexpr int kNotNeeded = 2;
}  // namespace

int CSimpleStreamingHelper::SetStreamsMask(ISmartArray* mask) {
  CAutoLock lock(m_mutex);
  m_mask = mask;
  return kSourceOK;
}

Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> CSimpleStreamingHelper::GetStreamsMask() {
  CAutoLock lock(m_mutex);
  return m_mask;
}

int CSimpleStreamingHelper::GetPaddingPacketSize() {
  CAutoLock lock(m_mutex);
  return m_paddingSize;
}

int CSimpleStreamingHelper::InitFields(IVelmoraSimpleSplitter* splitter) {
  VSimpleSplitterStreamingInfo info = VSimpleSplitterStreamingInfo::Query(VelmoraToObject(splitter));
  // A splitter without streaming info resets the size to 0 here, whereas SelectStreams keeps the
  // earlier value in that case.
  const int padding = info ? info->GetPaddingPacketSize() : 0;
  CAutoLock lock(m_mutex);
  m_paddingSize = padding;
  return kSourceOK;
}

int CSimpleStreamingHelper::SelectStreams(IVelmoraDataBuffer* header, ISmartArray* ids, ISmartArray* choices) {
  // Cleared before the checks, so a call they reject leaves no entries from an earlier one.
  if (ids) ids->Clean();
  if (choices) choices->Clean();
  VVelmoraSimpleSplitterManager manager = VVelmoraSimpleSplitterManager::Query(
      m_p->GetModuleByName<VVelmoraSplitter>("MediaSimpleSplitterManager").Object());
  VSourceStream source = VSourceStream::Query(VelmoraToObject(header));
  if (!manager || !source || !ids || !choices) return kSourceFailed;
  if (manager->SetSourceStream(source) != kSourceOK) return kSourceFailed;
  VVelmoraSimpleSplitter splitter = manager->GetCurrentSimpleSplitter();
  if (VSimpleSplitterStreamingInfo info = VSimpleSplitterStreamingInfo::Query(splitter.Object())) {
    const int padding = info->GetPaddingPacketSize();
    CAutoLock lock(m_mutex);
    m_paddingSize = padding;
  }
  VSmartTArray<VVelmoraSimpleSplitterStream> streams =
      splitter ? splitter->GetStreams() : VSmartTArray<VVelmoraSimpleSplitterStream>(nullptr);
  VVelmoraMediaOps ops(VelmoraCreate);
  int videoID = -1, videoRate = -1, audioID = -1, audioRate = -1;
  bool haveVideo = false, haveAudio = false;
  for (int i = 0; streams && i < streams->Count(); ++i) {
    IVelmoraObject* stream = streams->TGetIndexed(i).Object();
    VFacetStreamID idInfo = VFacetStreamID::Query(stream);
    VVelmoraInt id = idInfo ? idInfo->GetStreamID() : VVelmoraInt();
    const int value = id ? id->GetValue() : -1;
    VBitrateInfo rateInfo = VBitrateInfo::Query(stream);
    const int rate = rateInfo ? rateInfo->GetStreamBitrate() : -1;
    VSimpleMediaStream media = VSimpleMediaStream::Query(stream);
    // Kind 0 matches neither branch below, so such a stream is still listed but cannot be chosen.
    const int kind = ops && media ? ops->GetStreamType(media->GetDestMediaType()) : 0;
    // Streams without an id are not listed, so a list index need not equal the stream index.
    if (id) ids->Add(id.Object());
    // The strict comparison keeps the first of equal rates: video at 500, 300 and 300 selects the
    // second stream.
    if (kind == 1 && (!haveVideo || rate < videoRate)) {
      haveVideo = true;
      videoID = value;
      videoRate = rate;
    } else if (kind == 2 && (!haveAudio || rate < audioRate)) {
      haveAudio = true;
      audioID = value;
      audioRate = rate;
    }
  }
  // Detaches the header from the manager once the streams have been read; the loop below needs
  // only the ids.
  manager->SetSourceStream(nullptr);
  // A second pass is needed because the lowest rate is known only after the last stream. Ids 1
  // (video, 500), 2 (video, 300) and 3 (audio, 64) give choices 2, 0, 0.
  for (int i = 0; i < ids->Count(); ++i) {
    VVelmoraInt id = VVelmoraInt::Query(ids->GetIndexed(i).get());
    const int value = id ? id->GetValue() : -1;
    VVelmoraInt choice(VelmoraCreate);
    if (!choice) return kSourceFailed;
    // The have flags keep the initial -1 of videoID and audioID from matching a listed id whose
    // value is -1.
    choice->SetValue((haveVideo && value == videoID) || (haveAudio && value == audioID) ? kChosen : kNotNeeded);
    choices->Add(choice.Object());
  }
  return ids->Count() > 0 ? kSourceOK : kSourceFailed;
}
