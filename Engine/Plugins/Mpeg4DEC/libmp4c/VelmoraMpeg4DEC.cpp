#include "Engine/Plugins/Mpeg4DEC/libmp4c/VelmoraMpeg4DEC.h"

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cDecodeVop.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cFrames.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cPictureHeaders.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cStreamHeaders.h"

VelmoraMpeg4DEC::VelmoraMpeg4DEC(int width, int height) : m_mediaWidth(width), m_mediaHeight(height) {}

VelmoraMpeg4DEC::~VelmoraMpeg4DEC() { Close(); }

void VelmoraMpeg4DEC::PrepareContext(_mp4c_Info* info, uint32_t fourcc, int kind) const {
  info->fourcc = fourcc;
  info->codecKind = kind;
  info->visualObjectVerid = 1;
  info->flvVersionPlus1 = 1;  // FLV1 format version 0 until a picture header says otherwise
}

int VelmoraMpeg4DEC::Init(const uint8_t* data, int size, uint32_t fourcc) {
  Close();
  m_sizeChanged = false;
  if (!data) return kMp4cNoData;
  const EMp4cCodecKind kind = Mp4cCodecKindFor(fourcc);
  if (kind == kMp4cKindNone) return kMp4cUnsupported;
  PrepareContext(&m_info, fourcc, kind);
  m_info.bs.Init(data, size < 0 ? 0 : size);
  switch (kind) {
    case kMp4cKindMpeg4:
      if (mp4c_ParseStreamHeaders(&m_info) < 0) return kMp4cBadHeader;
      break;
    case kMp4cKindH263:
    case kMp4cKindFlv1: {
      // Only the size is taken from the first picture header; GetFrame reads it again.
      _mp4c_Info first = m_info;
      const int r = kind == kMp4cKindH263 ? mp4c_Header_H263(&first, false) : mp4c_Header_FLV1(&first, false);
      if (r < 0) return kMp4cBadHeader;
      m_info.width = first.width;
      m_info.height = first.height;
      break;
    }
    default:  // MS-MPEG4 carries no size: the container's
      m_info.width = m_mediaWidth;
      m_info.height = m_mediaHeight;
      m_info.msFlipFlop = 0;
      break;
  }
  // Without a valid size this refuses (-4): no decoding on an empty grid.
  const int r = mp4c_AllocateStores(&m_info);
  if (r < 0) return r;
  m_buffersAllocated = true;
  m_initialised = true;
  m_initWidth = m_info.width;
  m_initHeight = m_info.height;
  return kMp4cOk;
}

int VelmoraMpeg4DEC::GetNextFrameType(uint32_t fourcc, const uint8_t* data, int size) {
  if (!data || size < 4) return kMp4cFail;
  const EMp4cCodecKind kind = Mp4cCodecKindFor(fourcc);
  if (kind == kMp4cKindNone) return kMp4cUnsupported;
  // Peek mode: every header is parsed into a copy (which shares the stores and frees
  // nothing).
  _mp4c_Info copy{};
  if (m_initialised)
    copy = m_info;
  else
    PrepareContext(&copy, fourcc, kind);
  copy.bs.Init(data, size);
  int type = kMp4cFail;
  switch (copy.codecKind) {
    case kMp4cKindMpeg4:
      if (mp4c_Seek_VOP(&copy) >= 0) type = mp4c_Parse_VideoObjectPlane(&copy, true);
      break;
    case kMp4cKindH263:
      type = mp4c_Header_H263(&copy, true);
      if (type >= 0) {
        // The type comes before the size in this header: read it whole for the size.
        copy.bs.Init(data, size);
        mp4c_Header_H263(&copy, false);
      }
      break;
    case kMp4cKindFlv1:
      type = mp4c_Header_FLV1(&copy, true);
      break;
    case kMp4cKindMsmpeg4:
      type = mp4c_Header_MSMPEG4(&copy, true);
      break;
    default:
      break;
  }
  if (type < kMp4cPictureI || type > kMp4cPictureB) type = kMp4cFail;
  m_parsedWidth = m_mediaWidth;
  m_parsedHeight = m_mediaHeight;
  m_parsedBVops = type >= 0 && copy.bVopsAnnounced;
  if (type >= 0 && copy.width > 0 && copy.height > 0) {
    m_parsedWidth = copy.width;
    m_parsedHeight = copy.height;
  }
  return type;
}

int VelmoraMpeg4DEC::SetupBuffers(void* current, void* forward, void* backward) {
  mp4c_SetupBuffers(&m_info, static_cast<uint8_t*>(current), static_cast<uint8_t*>(forward),
                    static_cast<uint8_t*>(backward));
  return kMp4cOk;
}

int VelmoraMpeg4DEC::GetFrame(const uint8_t* data, int* size, bool decode) {
  if (!m_initialised) return kMp4cNotInitialised;
  if (!data || !size || *size < 4) return kMp4cBadPicture;
  m_info.bs.Init(data, *size);
  int r = mp4c_ReadPictureHeader(&m_info);
  if (r < 0) return r;
  // Another size than the stores and the caller's buffers were made for: refused from
  // here on, until the next Init.
  if (m_info.width != m_initWidth || m_info.height != m_initHeight) m_sizeChanged = true;
  if (m_sizeChanged) return kMp4cUnsupported;
  if (!decode) return kMp4cOk;
  if (mp4c_DecodeVideoObjectPlane(&m_info) < 0) return kMp4cBadHeader;
  if (m_info.codecKind == kMp4cKindMpeg4) {
    const size_t used = m_info.bs.BytePosition();
    if (used < size_t(*size)) *size = int(used);
  }
  return kMp4cOk;
}

int VelmoraMpeg4DEC::Close() {
  m_initialised = false;
  if (!m_buffersAllocated) return kMp4cNotInitialised;
  mp4c_FreeStores(&m_info);
  m_buffersAllocated = false;
  return kMp4cOk;
}

void VelmoraMpeg4DEC::ClearContext() {
  Close();
  m_info = _mp4c_Info{};
  m_sizeChanged = false;
}

size_t VelmoraMpeg4DEC::FrameBufferSize() const {
  return m_initialised ? mp4c_FrameBufferSize(m_info.storeMbWidth, m_info.storeMbHeight) : 0;
}
