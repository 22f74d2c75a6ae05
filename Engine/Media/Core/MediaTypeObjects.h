// The three media-type objects: a raw PCM description (CMediaAudioType), a raw planar
// 4:2:0 picture description (CMediaVideoType) and a full record (CMediaDShowType). Each
// answers IVelmoraMediaType plus its own form, never changes after construction and is
// shared by reference between stages and threads (no lock).
//
// The raw forms make their record form through the record-type constructor they were
// given (a new record object each call). A record object owns a copy of its record and
// format block, made and freed through the media operations toolbox (so through the COM
// allocation service).
//
// They are made by the two constructor modules (MediaTypeConstructor.h,
// VelmoraDSTypeConstructor.h), not by id.
#pragma once

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaAudioType : public CImplements1<IVelmoraAudioType, CVIDTemplate<GID_IVelmoraAudioType>, CVelmoraObject> {
 public:
  // description: copied as it is (the constructor prepares it first).
  CMediaAudioType(const SVelmoraPCMAudio& description, IVelmoraDSTypeConstructor* records);
  VVelmoraDShowType CreateDShowType() override;
  const SVelmoraPCMAudio* GetAudioType() override { return &m_description; }

 private:
  const SVelmoraPCMAudio m_description;
  const VVelmoraDSTypeConstructor m_records;
};

class CMediaVideoType
    : public CImplements1<IVelmoraVideoType, CVIDTemplate<GID_IVelmoraVideoType>, CSimpleVelmoraObject> {
 public:
  CMediaVideoType(const SVelmoraYUVVideo& description, IVelmoraDSTypeConstructor* records);
  VVelmoraDShowType CreateDShowType() override;
  const SVelmoraYUVVideo* GetVideoType() override { return &m_description; }

 private:
  const SVelmoraYUVVideo m_description;
  const VVelmoraDSTypeConstructor m_records;
};

class CMediaDShowType : public CImplements1<IVelmoraDShowType, CVIDTemplate<GID_IVelmoraDShowType>, CVelmoraObject> {
 public:
  // Copies record and its block with ops; IsComplete tells whether the copy succeeded.
  CMediaDShowType(const SAMMediaType& record, IVelmoraMediaOps* ops);
  ~CMediaDShowType() override;

  VVelmoraDShowType CreateDShowType() override { return this; }
  const SAMMediaType* GetDShowType() override { return &m_record; }
  SGUID GetMajorType() override { return m_record.majortype; }
  SGUID GetSubType() override { return m_record.subtype; }
  SGUID GetFormatType() override { return m_record.formattype; }
  bool IsAudioType() override { return m_record.majortype == SGUID_MEDIATYPE_Audio; }
  bool IsVideoType() override { return m_record.majortype == SGUID_MEDIATYPE_Video; }

  bool IsComplete() const { return m_complete; }

 private:
  SAMMediaType m_record;
  const VVelmoraMediaOps m_ops;
  bool m_complete = false;
};

// A new record object holding a copy of record, or null when memory is short or the
// copy fails (no partly built object escapes).
VVelmoraDShowType VelmoraNewDShowType(const SAMMediaType& record, IVelmoraMediaOps* ops);
