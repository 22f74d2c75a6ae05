/*
 * Holds the media-type objects and their conversion to record form. The raw types pass themselves
 * to the record-type constructor, which reads the description back through GetAudioType or
 * GetVideoType; without that constructor the result is null.
 */
#include "Engine/Media/Core/MediaTypeObjects.h"

CMediaAudioType::CMediaAudioType(const SVelmoraPCMAudio& description, IVelmoraDSTypeConstructor* records)
    : m_description(description), m_records(records) {}

VVelmoraDShowType CMediaAudioType::CreateDShowType() {
  return m_records ? m_records->CreateDShowTypeFromAudio(this) : nullptr;
}

CMediaVideoType::CMediaVideoType(const SVelmoraYUVVideo& description, IVelmoraDSTypeConstructor* records)
    : m_description(description), m_records(records) {}

VVelmoraDShowType CMediaVideoType::CreateDShowType() {
  return m_records ? m_records->CreateDShowTypeFromVideo(this) : nullptr;
}

CMediaDShowType::CMediaDShowType(const SAMMediaType& record, IVelmoraMediaOps* ops) : m_ops(ops) {
  m_complete = ops && ops->CopyMediaType(&m_record, &record) >= 0;
}

// The toolbox reference is still held here, because members are released after the destructor
// body.
CMediaDShowType::~CMediaDShowType() {
  if (m_ops) m_ops->FreeMediaType(&m_record);
}

VVelmoraDShowType VelmoraNewDShowType(const SAMMediaType& record, IVelmoraMediaOps* ops) {
  VVelmoraDShowType t(VelmoraNew<CMediaDShowType>(record, ops));
  // Dropping the reference here lets the destructor clean up after a failed copy.
  if (t && !static_cast<CMediaDShowType*>(t.get())->IsComplete()) t = nullptr;
  return t;
}
