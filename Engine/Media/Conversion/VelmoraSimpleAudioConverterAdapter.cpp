#include "Engine/Media/Conversion/VelmoraSimpleAudioConverterAdapter.h"

#include <algorithm>
#include <climits>
#include <string>

#include "Engine/API/VelmoraText.h"
#include "Engine/Media/Conversion/PCMConverterCore.h"

using velmora::kMediaFailed;
using velmora::kMediaNoTime;
using velmora::kMediaOK;
using velmora::kSampleNoTime;

namespace {

typedef Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> VModule;

// F: the smallest multiple of the alignment that is at least kMinBlockFrames.
int BlockFrames(int alignment) {
  if (alignment <= 0) return 0;
  const int min = CVelmoraSimpleAudioConverterAdapter::kMinBlockFrames;
  return (min + alignment - 1) / alignment * alignment;
}

}  // namespace

CVelmoraSimpleAudioConverterAdapter::CVelmoraSimpleAudioConverterAdapter()
    : m_ops(VelmoraCreate), m_firstTime(kMediaNoTime), m_lastTime(kMediaNoTime) {}

CVelmoraSimpleAudioConverterAdapter::~CVelmoraSimpleAudioConverterAdapter() = default;

void CVelmoraSimpleAudioConverterAdapter::ClearStatisticsLocked() {
  m_firstTime = m_lastTime = kMediaNoTime;
  m_count = 0;
}

void CVelmoraSimpleAudioConverterAdapter::SizeLocked() {
  ++m_generation;
  m_blockFrames = m_blockBytes = m_outBlockBytes = m_aux = 0;
  m_timePerByte16 = 0;
  m_carry.clear();  // bytes cut for the old sizes are of no use to the new ones
  if (!m_converter) return;
  m_blockFrames = BlockFrames(m_converter->GetBlockAlignment());
  SPCMWaveLayout layout;
  if (m_inputType && ReadPCMWaveLayout(m_ops, m_inputType, &layout)) {
    const int64_t bytes = int64_t(m_blockFrames) * layout.bits * layout.channels / 8;
    m_blockBytes = bytes > INT_MAX ? 0 : int(bytes);
    const int64_t perSecond = int64_t(layout.rate) * m_blockBytes;
    if (perSecond > 0) m_timePerByte16 = int64_t(160000000) * m_blockFrames / perSecond;
  }
  m_outBlockBytes = m_converter->GetDestBufferSize(m_blockFrames, &m_aux);
}

int CVelmoraSimpleAudioConverterAdapter::SetConverter(IVelmoraSimpleAudioConverter* converter) {
  CAutoLock lock(m_mutex);
  m_converter = converter;
  m_ext.QueryFrom(VelmoraToObject(converter));
  // The new converter has not been told the input through this adapter: no blocks are
  // cut for it until the next type change sizes them.
  ++m_generation;
  m_blockFrames = m_blockBytes = m_outBlockBytes = m_aux = 0;
  m_timePerByte16 = 0;
  m_carry.clear();
  return kMediaOK;
}

int CVelmoraSimpleAudioConverterAdapter::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!type || !m_converter) return kMediaFailed;
  int r = m_converter->SetMediaType(type);
  if (r < 0) return r;
  m_inputType = type;
  SizeLocked();
  if (m_dest) r = ConnectLocked(VVelmoraDestMedia(m_dest));
  return r;
}

int CVelmoraSimpleAudioConverterAdapter::SetDestMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!m_converter) return kMediaFailed;
  const int r = m_converter->SetDestMediaType(type);
  SizeLocked();
  return r;
}

VVelmoraMediaType CVelmoraSimpleAudioConverterAdapter::GetDestMediaType() {
  CAutoLock lock(m_mutex);
  return m_converter ? m_converter->GetDestMediaType() : nullptr;
}

VSmartTArray<VVelmoraMediaType> CVelmoraSimpleAudioConverterAdapter::GetDestSupportedMediaTypes() {
  CAutoLock lock(m_mutex);
  return m_converter ? m_converter->GetDestSupportedMediaTypes() : VSmartTArray<VVelmoraMediaType>(nullptr);
}

int CVelmoraSimpleAudioConverterAdapter::ConnectLocked(IVelmoraDestMedia* dest) {
  m_dest = nullptr;
  m_allocator = nullptr;
  if (!dest) return kMediaFailed;
  VVelmoraDestMediaAllocator allocator(VelmoraCreate);
  VVelmoraDestMediaUser user = VVelmoraDestMediaUser::Query(allocator.Object());
  if (!user) return kMediaFailed;
  user->SetDestMedia(dest);
  m_dest = dest;
  m_allocator = allocator;
  allocator->SetMediaType(m_converter ? m_converter->GetDestMediaType().get() : nullptr);
  return kMediaOK;
}

int CVelmoraSimpleAudioConverterAdapter::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  return ConnectLocked(dest);
}

int CVelmoraSimpleAudioConverterAdapter::NewSegment() {
  VVelmoraDestMediaAllocator allocator;
  {
    CAutoLock lock(m_mutex);
    ClearStatisticsLocked();
    m_carry.clear();
    allocator = m_allocator;
  }
  return allocator ? allocator->NewSegment() : kMediaFailed;
}

int CVelmoraSimpleAudioConverterAdapter::EndOfStream() {
  VVelmoraDestMediaAllocator allocator;
  {
    CAutoLock lock(m_mutex);
    m_carry.clear();  // less than one block: nothing the converter could convert
    allocator = m_allocator;
  }
  return allocator ? allocator->EndOfStream() : kMediaFailed;
}

int CVelmoraSimpleAudioConverterAdapter::SetMuteMode(bool mute) {
  CAutoLock lock(m_mutex);
  m_mute = mute;
  return kMediaOK;
}

bool CVelmoraSimpleAudioConverterAdapter::GetMuteMode() {
  CAutoLock lock(m_mutex);
  return m_mute;
}

int CVelmoraSimpleAudioConverterAdapter::GetCarriedBytes() {
  CAutoLock lock(m_mutex);
  return int(m_carry.size());
}

// Converts `blocks` blocks of `frames` frames each into out (room bytes); the bytes
// written (as the converter's extension reports, else outBlockBytes per block), or a
// negative result.
int CVelmoraSimpleAudioConverterAdapter::Convert(IVelmoraSimpleAudioConverter* converter,
                                                 IVelmoraSimpleAudioConverterExt* ext, const void* in, int frames,
                                                 int blocks, int outBlockBytes, uint8_t* out, int room) {
  const int r = converter->ConvertFrame(in, frames * blocks, out);
  if (r < 0) return r;
  int produced = ext ? ext->GetLastOutputSize() : -1;
  if (produced < 0) produced = blocks * outBlockBytes;
  return produced <= room ? produced : kMediaFailed;
}

int CVelmoraSimpleAudioConverterAdapter::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  VVelmoraDestMediaAllocator allocator;
  VVelmoraSimpleAudioConverter converter;
  VVelmoraSimpleAudioConverterExt ext;
  {
    CAutoLock lock(m_mutex);
    allocator = m_allocator;
    converter = m_converter;
    ext = m_ext;
  }
  if (!allocator || !converter) return kMediaFailed;

  if (!data || size <= 0) {  // an empty sample (flush) goes on as it is
    if (ext) {
      const int64_t t = ext->CorrectOutputTime(time);
      if (t >= 0) time = t;
    }
    return allocator->SendSample(nullptr, size, time, flags);
  }

  if (converter->IsHollow() == 0) {
    {
      CAutoLock lock(m_mutex);
      ClearStatisticsLocked();
      m_carry.clear();
    }
    return allocator->SendSample(data, size, time, flags);
  }

  // Under the lock: the sizes, the carry completed from the front of the input, and the
  // new carry from its tail.
  const auto* in = static_cast<const uint8_t*>(data);
  int remaining = size;
  std::vector<uint8_t> carried;  // a carry block completed by this sample
  int blockFrames, blockBytes, outBlockBytes;
  uint32_t generation;
  {
    CAutoLock lock(m_mutex);
    blockFrames = m_blockFrames;
    blockBytes = m_blockBytes;
    outBlockBytes = m_outBlockBytes;
    generation = m_generation;
    if (blockBytes <= 0 || blockFrames <= 0) return kMediaFailed;
    const int c = int(m_carry.size());
    if (c > 0) {
      if (!(flags & kSampleNoTime) && time != kMediaNoTime) time -= int64_t(c) * m_timePerByte16 / 16;
      const int n = std::min(blockBytes - c, remaining);
      m_carry.insert(m_carry.end(), in, in + n);
      in += n;
      remaining -= n;
      if (int(m_carry.size()) == blockBytes) {
        carried.swap(m_spare);
        carried.assign(m_carry.begin(), m_carry.end());
        m_carry.clear();
      }
    }
    // What is left after the whole blocks becomes the carry; a carry the sample could
    // not complete has taken all of it already.
    const int whole = remaining / blockBytes * blockBytes;
    if (m_carry.empty()) m_carry.assign(in + whole, in + remaining);
    remaining = whole;
  }
  const int full = carried.empty() ? 0 : 1;
  const int blocks = remaining / blockBytes;

  int result = kMediaOK;  // a sample that only fills the carry is no failure
  const int64_t outSize = int64_t(full + blocks) * outBlockBytes;
  VVelmoraDestMediaBuffer buffer;
  uint8_t* start = nullptr;
  int written = 0;
  if (full + blocks == 0) {
  } else if (outBlockBytes <= 0 || outSize > INT_MAX) {
    result = kMediaFailed;
  } else if ((result = allocator->GetBuffer(&buffer, int(outSize), &time, &flags)) >= 0) {
    start = buffer ? static_cast<uint8_t*>(buffer->GetRealPtr()) : nullptr;
    if (!start) result = kMediaFailed;
  }
  if (start && result >= 0) {
    // The blocks are converted under the lock, so that no type change can come between
    // the sizes they were cut by and the converter's reading of them. A sample cut for
    // sizes that changed meanwhile is dropped.
    CAutoLock lock(m_mutex);
    if (generation == m_generation && m_converter) {
      if (full) {
        const int r = Convert(m_converter, m_ext, carried.data(), blockFrames, 1, outBlockBytes, start, int(outSize));
        if (r < 0) result = r;
        written = std::max(r, 0);
      }
      if (blocks > 0 && result >= 0) {
        const int r = Convert(m_converter, m_ext, in, blockFrames, blocks, outBlockBytes, start + written,
                              int(outSize) - written);
        if (r < 0) result = r;
        written += std::max(r, 0);
      }
      if (result >= 0) {
        if (m_firstTime == kMediaNoTime) m_firstTime = time;
        m_lastTime = time;
        if (written > 0) ++m_count;
      }
    }
  }
  if (written > 0 && result >= 0) {
    const int64_t t = ext ? ext->CorrectOutputTime(time) : -1;
    result = allocator->SendSample(start, written, t >= 0 ? t : time, flags);
  }
  if (!carried.empty()) {
    CAutoLock lock(m_mutex);
    if (m_spare.capacity() < carried.capacity()) m_spare.swap(carried);
  }
  return result;
}

VUString CVelmoraSimpleAudioConverterAdapter::GetComments() {
  CAutoLock lock(m_mutex);
  if (!m_converter) return nullptr;
  std::u16string text;
  if (VModule module = VModule::Query(VelmoraToObject(m_converter.get())))
    if (const char* name = module->GetModuleName()) text = velmora::AsciiToU16(name);
  if (m_count > 1 && m_firstTime != kMediaNoTime && m_firstTime < m_lastTime) {
    const int64_t spanMS = (m_lastTime - m_firstTime) / 10000;
    if (spanMS > 0) {  // a span under 1 ms gives no rate
      const int64_t r = int64_t(10000) * (m_count - 1) / spanMS;
      if (!text.empty()) text += u" - ";
      text += u" FPS:" + velmora::AsciiToU16(std::to_string(r / 10)) + u"." +
              velmora::AsciiToU16(std::to_string(r % 10));
    }
  }
  return CStringOperator::UFromBuffer(text.data(), int(text.size()));
}
