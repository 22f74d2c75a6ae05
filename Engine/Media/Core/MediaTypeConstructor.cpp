/*
 * Recognises raw video and audio in a media type and builds the matching type objects. A query
 * first asks whether the object already has the raw form and returns it as it is; otherwise it
 * takes the record form, checks its GUIDs, and converts the format block into a plain description.
 * That description goes through VideoType or AudioType, the same makers that outside callers use.
 * Without the toolbox the queries and AudioType give null, while VideoType still works.
 */
#include "Engine/Media/Core/MediaTypeConstructor.h"

#include "Engine/Media/Core/MediaTypeObjects.h"
#include "Engine/Media/Core/VelmoraMediaOps.h"

using namespace velmora;

CMediaTypeConstructor::CMediaTypeConstructor()
    : m_ops(VVelmoraMediaOps(VelmoraCreate)), m_records(VVelmoraDSTypeConstructor(VelmoraCreate)) {}

CMediaTypeConstructor::CMediaTypeConstructor(IVelmoraMediaOps* ops, IVelmoraDSTypeConstructor* records)
    : m_ops(ops), m_records(records) {}

VVelmoraVideoType CMediaTypeConstructor::QueryVideoType(IVelmoraMediaType* type) {
  if (!type || !m_ops) return nullptr;
  IVelmoraObject* o = VelmoraToObject(type);
  if (VVelmoraVideoType v = VVelmoraVideoType::Query(o)) return v;
  VVelmoraDShowType record = VVelmoraDShowType::Query(o);
  if (!record) return nullptr;
  const SAMMediaType* t = record->GetDShowType();
  if (t->majortype != SGUID_MEDIATYPE_Video) return nullptr;
  if (t->subtype != SGUID_MEDIASUBTYPE_YV12 && t->subtype != SGUID_MEDIASUBTYPE_IYUV &&
      t->subtype != SGUID_MEDIASUBTYPE_HTC_IYUV && t->subtype != SGUID_MEDIASUBTYPE_I420)
    return nullptr;
  if (t->formattype != SGUID_FORMAT_VideoInfo && t->formattype != SGUID_FORMAT_VideoInfo2) return nullptr;
  SVelmoraVideoBlock block;
  if (VelmoraReadVideoBlock(t, &block) < 0) return nullptr;
  const SBitmapInfoHeader header = *block.header;

  SRect target = block.target;
  // A target rectangle without an area falls back to the size in the bitmap header.
  if (target.Width() < 1 || target.Height() < 1) target = SRect{0, 0, header.biWidth, header.biHeight};
  SVelmoraYUVVideo d;
  if (m_ops->ConvertBitmapInfoHeaderToYUVVideo(&d, &header, SSize{block.aspectX, block.aspectY}) < 0) return nullptr;
  // The size comes from the rectangles below, so a visible area left by the conversion must not
  // remain beside it.
  d.visible = SRect{};
  d.width = target.Width();
  d.height = target.Height();
  // The source rectangle overrides the target one dimension at a time. With a 720x576 header, no
  // target and a source 704 wide and 576 high, the result is 704x576.
  if (block.source.Width() != 0) d.width = block.source.Width();
  if (block.source.Height() != 0) d.height = block.source.Height();
  d.frameDuration = block.frameDuration;
  return VideoType(&d);
}

VVelmoraAudioType CMediaTypeConstructor::QueryAudioType(IVelmoraMediaType* type) {
  if (!type || !m_ops) return nullptr;
  IVelmoraObject* o = VelmoraToObject(type);
  if (VVelmoraAudioType a = VVelmoraAudioType::Query(o)) return a;
  VVelmoraDShowType record = VVelmoraDShowType::Query(o);
  if (!record) return nullptr;
  const SAMMediaType* t = record->GetDShowType();
  if (t->majortype != SGUID_MEDIATYPE_Audio || t->subtype != SGUID_MEDIASUBTYPE_PCM ||
      t->formattype != SGUID_FORMAT_WaveFormatEx)
    return nullptr;
  const SWaveFormatEx* w = nullptr;
  if (m_ops->ExtractWaveFormatExFromAM(&w, t) < 0) return nullptr;
  // An extensible format must be whole before its sub-format is read.
  if (w->wFormatTag == kWaveFormatTagExtensible && t->cbFormat < sizeof(SWaveFormatExtensible)) return nullptr;
  SVelmoraPCMAudio d;
  uint16_t tag = 0;
  if (m_ops->ConstructPCMAudioFromFormatEx(&d, w, &tag) < 0) return nullptr;
  // The tag reported by the conversion is checked besides the subtype, so a record that claims PCM
  // in its GUID but carries another tag is refused.
  if (tag != kWaveFormatTagPCM && tag != kWaveFormatTagExtensible) return nullptr;
  return AudioType(&d);
}

VVelmoraMediaType CMediaTypeConstructor::QueryVelmoraMediaType(IVelmoraMediaType* type) {
  // Video is tried first; audio is looked at when that gives null, whatever the reason for the
  // null.
  if (VVelmoraVideoType v = QueryVideoType(type)) return VVelmoraMediaType(v.get());
  VVelmoraAudioType a = QueryAudioType(type);
  return a ? VVelmoraMediaType(a.get()) : nullptr;
}

VVelmoraVideoType CMediaTypeConstructor::VideoType(const SVelmoraYUVVideo* video) {
  if (!video) return nullptr;
  return VVelmoraVideoType(VelmoraNew<CMediaVideoType>(*video, m_records.get()));
}

VVelmoraAudioType CMediaTypeConstructor::AudioType(const SVelmoraPCMAudio* audio) {
  if (!audio || !m_ops) return nullptr;
  // The preparation works on a copy, which leaves the caller's const description untouched.
  SVelmoraPCMAudio d = *audio;
  m_ops->PrepareSVelmoraPCMAudio(&d);
  return VVelmoraAudioType(VelmoraNew<CMediaAudioType>(d, m_records.get()));
}
