// The X-container reader on any bytes, as a splitter takes them: the first byte is the
// HEADER flags of the data phase, the second how many bytes arrive at a time (0: all at
// once), the rest the content. Every unit is decoded by the record reader of its kind and
// its fields and payload are read; nothing is read outside what was locked (the source
// hands out exact copies), -28 never consumes, and the walk ends.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Engine/Media/XContainer/XChunkReader.h"
#include "fuzz/support/FuzzServices.h"
#include "tests/support/ArrivingSource.h"

namespace {

uint32_t Touch(const uint8_t* p, int64_t n) {
  uint32_t sum = 0;
  for (int64_t i = 0; i < n; ++i) sum = sum * 31 + p[i];
  return sum;
}

uint32_t Decode(const SXUnit& u) {
  uint32_t sum = 0;
  switch (u.kind) {
    case EXChunkKind::StreamType:
    case EXChunkKind::StreamType2: {
      SXStreamType s;
      if (ReadXStreamType(u.data, u.size, &s) == velmora::kXOK)
        sum += Touch(s.packetHeader, s.packetHeaderSize) + Touch(s.format, s.formatSize);
      break;
    }
    case EXChunkKind::SuperIndex: {
      SXFormatSuperIndex s;
      if (ReadXSuperIndex(u.data, u.size, &s) == velmora::kXOK)
        for (int32_t i = 0; i < s.count; ++i) sum += uint32_t(ReadXIndexEntry(s.entries, i).offset);
      break;
    }
    case EXChunkKind::Index: {
      SXFormatIndex x;
      if (ReadXIndex(u.data, u.size, &x) == velmora::kXOK)
        for (int32_t i = 0; i < x.count; ++i) sum += uint32_t(ReadXIndexEntry(x.entries, i).time);
      break;
    }
    case EXChunkKind::Overflow:
    case EXChunkKind::SegmentSeek: {
      int64_t v = 0;
      ReadXTimeChunk(u.data, u.size, &v);
      sum += uint32_t(v);
      break;
    }
    case EXChunkKind::Info: {
      SXInfo info;
      ReadXInfo(u.data, u.size, &info);
      sum += uint32_t(uint64_t(info.a) + uint64_t(info.b) + uint64_t(info.c));
      break;
    }
    case EXChunkKind::PacketEx:
    case EXChunkKind::Packet:
    case EXChunkKind::CompactPacket:
      sum += Touch(u.packet.payload, u.packet.payloadSize);
      break;
    case EXChunkKind::Header:
      sum += ReadXHeaderFlags(u.data, u.size);
      break;
    default:
      sum += Touch(u.data, u.size);
      break;
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 18)) return 0;
  EnsureFuzzServices();
  const uint32_t flags = data[0];
  const int step = data[1];
  const std::string content(reinterpret_cast<const char*>(data + 2), size - 2);
  Var<velmora::test::ArrivingSource> source(VelmoraNew<velmora::test::ArrivingSource>(content, step ? 0 : -1));
  CXChunkReader reader;
  reader.SetSource(source);
  volatile uint32_t sink = 0;
  for (size_t rounds = 0; rounds < 4 * content.size() + 8; ++rounds) {
    const int64_t at = source->Position();
    SXUnit u;
    const int r = reader.LockUnit(flags, &u);
    if (r == velmora::kXNoDataYet) {
      if (source->Position() != at || source->IsLocked()) abort();
      if (source->Arrived() >= int64_t(content.size()))
        source->Finish();
      else
        source->Arrive(step);
      continue;
    }
    if (r != velmora::kXOK) break;
    sink = sink + Decode(u);
    if (u.kind == EXChunkKind::CompactPacket && u.packet.coding == EXTimeCoding::Absolute)
      reader.SetTimeReference(u.packet.absoluteMS);
    if (u.kind == EXChunkKind::SegmentStart) reader.ClearTimeReference();
    if (reader.ConsumeUnit() != velmora::kXOK) abort();  // a locked unit can always be consumed
    if (source->Position() != at + u.span || u.span <= 0) abort();
  }
  reader.SetSource(nullptr);
  return 0;
}
