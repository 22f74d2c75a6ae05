// Vorbis test kit: the three kinds of format block the Vorbis codec reads (made field by
// field, as splitters write them), record media types of any GUID pairing, Vorbis
// packets out of an Ogg file (libogg), and the three headers out of a Matroska
// CodecPrivate (Xiph lacing).
//
//   VorbisFormatBlock   kind 1 (SVorbisWaveFormat, headers behind it), 2 (SVorbisFormat)
//                       or 3 (SVorbisFormat2, headers behind it)
//   VorbisType          the record type of a kind with its usual GUIDs
//   RecordType          a record type of any major type, subtype and format type
//   ReadOggVorbis       the header and audio packets of the first logical stream
//   SplitXiphLacing     the packets of a Xiph-laced block
//   LibvorbisReference  libvorbis's own decode of packets (the reference decoder);
//                       LibvorbisDecode the same into a reused result
//
// Plain functions; make types inside a started services object.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/ByteReader.h"

namespace velmora::test {

using VorbisHeaders = std::vector<std::vector<uint8_t>>;

inline std::vector<uint8_t> VorbisFormatBlock(int kind, int channels, int rate, int blockAlign,
                                              const VorbisHeaders& headers) {
  CByteWriter w;
  uint32_t total = 0;
  for (const auto& h : headers) total += uint32_t(h.size());
  if (kind == 1) {
    w.LE16(kWaveFormatTagVorbis);
    w.LE16(uint16_t(channels));
    w.LE32(uint32_t(rate));
    w.LE32(0);  // bytes per second: unknown
    w.LE16(uint16_t(blockAlign));
    w.LE16(16);
    w.LE16(uint16_t(6 + total));
    for (size_t i = 0; i < 3; ++i) w.LE16(uint16_t(i < headers.size() ? headers[i].size() : 0));
  } else if (kind == 2) {
    w.LE16(uint16_t(channels));
    w.LE32(uint32_t(rate));
    w.LE32(uint32_t(-1));
    w.LE32(uint32_t(-1));
    w.LE32(uint32_t(-1));
    w.LE32(0);  // quality 0.0
    return w.Take();
  } else {
    w.LE32(uint32_t(channels));
    w.LE32(uint32_t(rate));
    w.LE32(16);
    for (size_t i = 0; i < 3; ++i) w.LE32(uint32_t(i < headers.size() ? headers[i].size() : 0));
  }
  for (const auto& h : headers) w.Bytes(h.data(), h.size());
  return w.Take();
}

inline VVelmoraMediaType RecordType(const SGUID& major, const SGUID& subtype, const SGUID& formatType,
                                    const std::vector<uint8_t>& block) {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  if (!records) return nullptr;
  SAMMediaType t;
  t.majortype = major;
  t.subtype = subtype;
  t.formattype = formatType;
  std::vector<uint8_t> copy = block;
  t.cbFormat = uint32_t(copy.size());
  t.pbFormat = copy.empty() ? nullptr : copy.data();
  VVelmoraDShowType d = records->CreateDShowType(&t);
  return d ? VVelmoraMediaType(d.get()) : nullptr;
}

inline VVelmoraMediaType VorbisType(int kind, const std::vector<uint8_t>& block) {
  if (kind == 1)
    return RecordType(SGUID_MEDIATYPE_Audio, VelmoraFourCCGUID(kWaveFormatTagVorbis), SGUID_FORMAT_WaveFormatEx, block);
  if (kind == 2) return RecordType(SGUID_MEDIATYPE_Audio, SGUID_MEDIASUBTYPE_Vorbis, SGUID_FORMAT_VorbisFormat, block);
  return RecordType(SGUID_MEDIATYPE_Audio, SGUID_MEDIASUBTYPE_Vorbis2, SGUID_FORMAT_VorbisFormat2, block);
}

struct OggVorbisPackets {
  VorbisHeaders headers;                   // the first three packets
  std::vector<std::vector<uint8_t>> audio;  // the rest
};

inline bool ReadOggVorbis(const std::string& bytes, OggVorbisPackets* out) {
  ogg_sync_state sync;
  ogg_stream_state stream;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
  std::memcpy(buffer, bytes.data(), bytes.size());
  ogg_sync_wrote(&sync, long(bytes.size()));
  ogg_page page;
  bool started = false;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!started) {
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      started = true;
    }
    if (ogg_page_serialno(&page) != stream.serialno) continue;
    ogg_stream_pagein(&stream, &page);
    ogg_packet packet;
    while (ogg_stream_packetout(&stream, &packet) == 1) {
      std::vector<uint8_t> p(packet.packet, packet.packet + packet.bytes);
      (out->headers.size() < 3 ? out->headers : out->audio).push_back(std::move(p));
    }
  }
  if (started) ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return out->headers.size() == 3 && !out->audio.empty();
}

// Xiph lacing: a count less one, the sizes of all packets but the last (each a run of
// 255s and a last byte below 255), then the packets.
inline bool SplitXiphLacing(const uint8_t* data, size_t size, VorbisHeaders* out) {
  CByteReader r(data, size);
  const int count = r.U8() + 1;
  std::vector<size_t> sizes;
  for (int i = 0; i + 1 < count; ++i) {
    size_t n = 0;
    uint8_t b;
    do {
      b = r.U8();
      n += b;
    } while (b == 255 && !r.Failed());
    sizes.push_back(n);
  }
  size_t used = 0;
  for (size_t n : sizes) used += n;
  if (r.Failed() || used > r.Remaining()) return false;
  sizes.push_back(r.Remaining() - used);
  for (size_t n : sizes) {
    const uint8_t* p = r.Take(n);
    out->emplace_back(p, p + n);
  }
  return !r.Failed();
}

struct VorbisReference {
  std::vector<int16_t> pcm;
  int channels = 0;
  int primed = 0;  // frames the module's silent first packet adds in front
};

// libvorbis on the packets, the plain way (the first block gives no PCM), each float
// sample x as x * 32768 * 0.9 cut toward zero and clamped to 16 bits, into *ref (its PCM
// cleared first, keeping its capacity, so a caller that decodes again sizes it once).
// primed: the frames that a silent one-byte packet in front of the first would add.
inline void LibvorbisDecode(const VorbisHeaders& headers, const std::vector<std::vector<uint8_t>>& audio,
                            VorbisReference* ref) {
  ref->pcm.clear();
  ref->channels = 0;
  ref->primed = 0;
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_info_init(&vi);
  vorbis_comment_init(&vc);
  int64_t number = 0;
  auto packet = [&](const std::vector<uint8_t>& bytes) {
    ogg_packet p;
    std::memset(&p, 0, sizeof(p));
    p.packet = const_cast<unsigned char*>(bytes.data());
    p.bytes = long(bytes.size());
    p.b_o_s = number == 0;
    p.granulepos = -1;
    p.packetno = number++;
    return p;
  };
  bool ok = true;
  for (const auto& h : headers) {
    ogg_packet p = packet(h);
    ok = ok && vorbis_synthesis_headerin(&vi, &vc, &p) == 0;
  }
  vorbis_dsp_state vd;
  vorbis_block vb;
  if (ok && vorbis_synthesis_init(&vd, &vi) == 0) {
    vorbis_block_init(&vd, &vb);
    ref->channels = vi.channels;
    const std::vector<uint8_t> silence = {0};
    ogg_packet primer = packet(silence), first = packet(audio.at(0));
    ref->primed = int(vorbis_packet_blocksize(&vi, &primer) / 4 + vorbis_packet_blocksize(&vi, &first) / 4);
    for (const auto& a : audio) {
      ogg_packet p = packet(a);
      if (vorbis_synthesis(&vb, &p) == 0) vorbis_synthesis_blockin(&vd, &vb);
      float** pcm;
      int n;
      while ((n = vorbis_synthesis_pcmout(&vd, &pcm)) > 0) {
        const size_t at = ref->pcm.size();
        ref->pcm.resize(at + size_t(n) * size_t(vi.channels));
        int16_t* o = ref->pcm.data() + at;
        for (int i = 0; i < n; ++i) {
          for (int c = 0; c < vi.channels; ++c) {
            const double v = std::trunc(double(pcm[c][i] * 32768.0f) * 0.9);
            *o++ = int16_t(std::max(-32768.0, std::min(32767.0, v)));
          }
        }
        vorbis_synthesis_read(&vd, n);
      }
    }
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
  }
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
}

inline VorbisReference LibvorbisReference(const VorbisHeaders& headers,
                                          const std::vector<std::vector<uint8_t>>& audio) {
  VorbisReference ref;
  LibvorbisDecode(headers, audio, &ref);
  return ref;
}

}  // namespace velmora::test
