/*
 * Rebuilds MPEG-4 access units from RTP payloads and parses the hexadecimal configurations that
 * describe them. The depacketizers keep a partly joined unit between packets, bounded by
 * kMaxRTPFrameSize, and drop it in Reset. ReadStreamMuxConfig serves both the text parser and
 * LATMDepacketizer, which can meet a new configuration inside the stream; what it learns about
 * framing decides how Elements cuts the joined bytes into units. Most fields are not byte aligned,
 * so the order of the bit reads is the format itself.
 */
#include "Engine/Plugins/RTSPStreaming/RTPLib/MPEG4Depacketizers.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned kSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                       16000, 12000, 11025, 8000,  7350,  0,     0,     0};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Converts pairs of digits, so "1190" gives 0x11 and 0x90. ok turns true only after the last pair,
// which lets callers tell a refusal from a result; empty text is refused too, so a success has at
// least one byte.
std::vector<uint8_t> HexBytes(const char* text, bool& ok) {
  std::vector<uint8_t> out;
  ok = false;
  if (!text) return out;
  const size_t n = std::strlen(text);
  if (n == 0 || n % 2 != 0 || n / 2 > kMaxRTPFrameSize) return out;
  out.reserve(n / 2);
  for (size_t i = 0; i < n; i += 2) {
    const int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::vector<uint8_t>();
    out.push_back(uint8_t(hi << 4 | lo));
  }
  ok = true;
  return out;
}

// n bytes from the bit position of the reader on (not aligned), into out.
bool CopyBits(CRTPBitReader& bits, size_t n, std::vector<uint8_t>& out) {
  // Tested before the resize, so a corrupt length cannot cause a large allocation. The 64-bit
  // product keeps n * 8 from wrapping.
  if (bits.Remaining() < uint64_t(n) * 8) return false;
  out.resize(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(bits.Bits(8));
  return !bits.Failed();
}

// The first two bits tell how many bytes follow the first one. Bits 01 and then 0x01, 0x2C give
// 300; the longest form is four bytes, which just fits the result.
uint32_t LatmGetValue(CRTPBitReader& bits) {
  const unsigned bytesForValue = bits.Bits(2);
  uint32_t value = 0;
  for (unsigned i = 0; i <= bytesForValue; ++i) value = (value << 8) | bits.Bits(8);
  return value;
}

unsigned AudioObjectType(CRTPBitReader& bits) {
  unsigned aot = bits.Bits(5);
  // 31 is an escape: six more bits are added to 32, so a following 10 means object type 42.
  if (aot == 31) aot = 32 + bits.Bits(6);
  return aot;
}

unsigned SamplingFrequency(CRTPBitReader& bits) {
  const unsigned index = bits.Bits(4);
  // Index 15 announces an explicit 24-bit rate instead of a table entry. Indexes 13 and 14 yield
  // 0, which users of the rate must treat as unknown.
  return index == 15 ? bits.Bits(24) : kSampleRates[index];
}

// Reads an AudioSpecificConfig; false for one whose length cannot be told (a program
// config element, an unsupported object type, error protection).
bool ReadAudioSpecificConfig(CRTPBitReader& bits, unsigned& sampleRate, bool& frameLength960) {
  unsigned aot = AudioObjectType(bits);
  sampleRate = SamplingFrequency(bits);
  const unsigned channelConfiguration = bits.Bits(4);
  bool sbrSignalled = false;
  // Types 5 and 29 wrap another object type: a second rate and then the type of the core coder
  // follow, and the switch below must see that inner type.
  if (aot == 5 || aot == 29) {
    sbrSignalled = true;
    sampleRate = SamplingFrequency(bits);  // the extension's (output) rate
    aot = AudioObjectType(bits);
    if (aot == 22) bits.Bits(4);
  }
  switch (aot) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 17: case 19: case 20: case 21: case 22: case 23: {
      frameLength960 = bits.Bits(1) != 0;
      if (bits.Bits(1)) bits.Bits(14);  // core coder delay
      const bool extensionFlag = bits.Bits(1) != 0;
      if (channelConfiguration == 0) return false;  // a program config element follows
      // These reads keep the position right, since their values are not used. Skipping one would
      // shift each later field and falsify the length that ReadStreamMuxConfig measures.
      if (aot == 6 || aot == 20) bits.Bits(3);
      if (extensionFlag) {
        if (aot == 22) bits.Bits(16);
        if (aot == 17 || aot == 19 || aot == 20 || aot == 23) bits.Bits(3);
        bits.Bits(1);
      }
      break;
    }
    default:
      return false;
  }
  if (aot == 17 || (aot >= 19 && aot <= 27)) {
    if (bits.Bits(2) >= 2) return false;  // error protection config
  }
  // The backward-compatible extension (sync word 0x2B7), when it is there.
  if (!sbrSignalled && bits.Remaining() >= 16 && bits.Peek(11) == 0x2B7) {
    bits.Bits(11);
    const unsigned extension = AudioObjectType(bits);
    if (extension == 5 && bits.Bits(1)) {
      sampleRate = SamplingFrequency(bits);
      // A second sync word, 11 bits long, is followed by one flag bit, hence 12 bits consumed
      // after an 11-bit peek.
      if (bits.Remaining() >= 12 && bits.Peek(11) == 0x548) bits.Bits(12);
    } else if (extension == 22 && bits.Bits(1)) {
      SamplingFrequency(bits);
      bits.Bits(4);
    }
  }
  return !bits.Failed();
}

}  // namespace

unsigned char* parseGeneralConfigStr(const char* configStr, unsigned& configSize) {
  configSize = 0;
  bool ok = false;
  const std::vector<uint8_t> bytes = HexBytes(configStr, ok);
  if (!ok) return nullptr;
  // The size is at least 1 here because HexBytes refuses empty text.
  unsigned char* out = new unsigned char[bytes.size()];
  std::memcpy(out, bytes.data(), bytes.size());
  configSize = unsigned(bytes.size());
  return out;
}

bool ReadStreamMuxConfig(CRTPBitReader& bits, SStreamMuxConfig& out) {
  // Filled locally and moved to out at the end, so a refused configuration leaves the caller's old
  // one untouched. The reader has still moved on by then.
  SStreamMuxConfig c;
  c.audioMuxVersion = bits.Bits(1);
  if (c.audioMuxVersion == 1) {
    if (bits.Bits(1) != 0) return false;  // version A
    LatmGetValue(bits);                   // tara buffer fullness
  }
  c.allStreamsSameTimeFraming = bits.Bits(1) != 0;
  c.numSubFrames = bits.Bits(6);
  const unsigned numProgram = bits.Bits(4);
  const unsigned numLayer = bits.Bits(3);
  // Both counts are stored less one, so zero means one program and one layer.
  if (bits.Failed() || numProgram != 0 || numLayer != 0) return false;
  uint64_t ascBits = 0;
  // A copy of the reader marks the first bit of the AudioSpecificConfig, so that its bits can be
  // read again for copying once their number is known.
  CRTPBitReader atConfig = bits;
  if (c.audioMuxVersion == 1) {
    ascBits = LatmGetValue(bits);
    atConfig = bits;
    CRTPBitReader probe = bits;
    if (!ReadAudioSpecificConfig(probe, c.sampleRate, c.frameLength960)) return false;
    // Version 1 states the length, which may exceed what the parser used; the surplus is skipped.
    // A stated length shorter than the parsed fields is a contradiction and is refused.
    if (probe.Position() - atConfig.Position() > ascBits || !bits.Skip(ascBits)) return false;
  } else {
    if (!ReadAudioSpecificConfig(bits, c.sampleRate, c.frameLength960)) return false;
    // Version 0 states no length, so the distance the parser moved is the length. This is why
    // ReadAudioSpecificConfig must refuse what it cannot measure.
    ascBits = bits.Position() - atConfig.Position();
  }
  // The AudioSpecificConfig's bits, realigned to bytes (the last one padded with zeros).
  c.audioSpecificConfig.resize(size_t((ascBits + 7) / 8));
  for (size_t i = 0; i < c.audioSpecificConfig.size(); ++i) {
    // With 20 bits there are three bytes: the first two take 8 bits each, the last takes 4 and
    // shifts them left by 4.
    const unsigned take = unsigned(ascBits - i * 8 >= 8 ? 8 : ascBits - i * 8);
    c.audioSpecificConfig[i] = uint8_t(atConfig.Bits(take) << (8 - take));
  }
  // Defaults hold when the text ends early (servers often cut the last fields).
  if (bits.Remaining() >= 3) {
    c.frameLengthType = bits.Bits(3);
    if (c.frameLengthType == 0) {
      bits.Bits(8);  // buffer fullness
    } else if (c.frameLengthType == 1) {
      // The fields of the other frame length types are read just to reach the flags behind them;
      // Elements refuses to cut units for a type other than 0.
      bits.Bits(9);
    } else if (c.frameLengthType >= 3 && c.frameLengthType <= 5) {
      bits.Bits(6);
    } else if (c.frameLengthType == 6 || c.frameLengthType == 7) {
      bits.Bits(1);
    }
    if (!bits.Failed() && bits.Remaining() >= 1) {
      c.otherDataPresent = bits.Bits(1) != 0;
      if (c.otherDataPresent) {
        if (c.audioMuxVersion == 1) {
          c.otherDataLenBits = LatmGetValue(bits);
        } else {
          bool escape = true;
          // Each round holds an escape bit and eight value bits: 1 with 0x01, then 0 with 0x2C,
          // gives 300. Four rounds fill the 32-bit length, so the guard also prevents overflow.
          for (int guard = 0; escape && guard < 4; ++guard) {
            c.otherDataLenBits <<= 8;
            escape = bits.Bits(1) != 0;
            c.otherDataLenBits += bits.Bits(8);
          }
        }
      }
      if (!bits.Failed() && bits.Remaining() >= 1 && bits.Bits(1)) bits.Bits(8);  // CRC
    }
  }
  out = std::move(c);
  return true;
}

unsigned char* parseStreamMuxConfigStr(const char* configStr, unsigned& audioSpecificConfigSize) {
  audioSpecificConfigSize = 0;
  bool ok = false;
  const std::vector<uint8_t> bytes = HexBytes(configStr, ok);
  if (!ok) return nullptr;
  CRTPBitReader bits(bytes.data(), bytes.size());
  SStreamMuxConfig config;
  if (!ReadStreamMuxConfig(bits, config) || config.audioSpecificConfig.empty()) return nullptr;
  unsigned char* out = new unsigned char[config.audioSpecificConfig.size()];
  std::memcpy(out, config.audioSpecificConfig.data(), config.audioSpecificConfig.size());
  audioSpecificConfigSize = unsigned(config.audioSpecificConfig.size());
  return out;
}

MPEG4GenericDepacketizer::MPEG4GenericDepacketizer(const SRTPPayloadFormat& format) : m_format(format) {
  m_duration = format.constantDuration;
  // A duration given by the format wins. A mode such as "AAC-hbr" gets 1024, while other modes
  // stay at 0, and then the units of one packet all share its timestamp.
  if (m_duration == 0) {
    // AAC modes carry 1024 samples per access unit, at the RTP clock (the sampling rate).
    const std::string& mode = m_format.mode;
    if (mode.size() >= 3 && (mode[0] == 'A' || mode[0] == 'a') && (mode[1] == 'A' || mode[1] == 'a') &&
        (mode[2] == 'C' || mode[2] == 'c'))
      m_duration = 1024;
  }
}

void MPEG4GenericDepacketizer::Reset() {
  if (m_fragmentSize) ++m_lostUnits;
  m_fragment.clear();
  m_fragmentSize = 0;
}

void MPEG4GenericDepacketizer::Packet(const SRTPHeader& packet, RTPFrameQueue& out) {
  const uint8_t* data = packet.payload;
  size_t size = packet.payloadSize;
  // When none of these widths is set, the packet has no header section at all and its payload is
  // plain access unit data.
  const bool haveHeaders = m_format.sizeLength > 0 || m_format.indexLength > 0 || m_format.indexDeltaLength > 0 ||
                           m_format.ctsDeltaLength > 0 || m_format.dtsDeltaLength > 0 ||
                           m_format.randomAccessIndication > 0 || m_format.streamStateIndication > 0;
  if (!haveHeaders) {
    // One access unit in one or more packets, the last with the marker bit.
    if (m_fragmentSize == 0 && !m_fragment.empty() && packet.timestamp != m_fragmentTimestamp) m_fragment.clear();
    if (m_fragment.empty()) m_fragmentTimestamp = packet.timestamp;
    if (m_fragment.size() + size > kMaxRTPFrameSize) {
      m_fragment.clear();
      ++m_lostUnits;
      return;
    }
    m_fragment.insert(m_fragment.end(), data, data + size);
    if (packet.marker) {
      out.Emit(m_fragment, m_fragmentTimestamp);
      m_fragment.clear();
    }
    return;
  }
  if (size < 2) {
    ++m_lostUnits;
    return;
  }
  // The section length is given in bits and the section is padded to whole bytes: two 16-bit
  // headers give 32 bits, so 4 bytes after this 2-byte field.
  const size_t headerBits = size_t(data[0]) << 8 | data[1];
  const size_t headerBytes = (headerBits + 7) / 8;
  if (headerBytes > size - 2) {
    ++m_lostUnits;
    return;
  }
  struct SAU {
    size_t size;
    uint32_t timestamp;
  };
  std::vector<SAU> units;
  {
    CRTPBitReader bits(data + 2, headerBytes);
    uint64_t used = 0;
    uint32_t timestamp = packet.timestamp;
    bool first = true;
    while (used < headerBits) {
      const uint64_t before = bits.Position();
      const size_t auSize = bits.Bits(m_format.sizeLength);
      // The first header carries an index, the later ones the distance to the unit before them,
      // and the two widths may differ.
      const unsigned index = bits.Bits(first ? m_format.indexLength : m_format.indexDeltaLength);
      if (m_format.ctsDeltaLength && !first && bits.Bits(1)) bits.Bits(m_format.ctsDeltaLength);
      if (m_format.dtsDeltaLength && bits.Bits(1)) bits.Bits(m_format.dtsDeltaLength);
      if (m_format.randomAccessIndication) bits.Bits(1);
      if (m_format.streamStateIndication) bits.Bits(m_format.streamStateIndication);
      // A header that consumed no bits would keep this loop running forever, so lack of progress
      // ends it just as a failed read does.
      if (bits.Failed() || bits.Position() == before) break;
      used = bits.Position();
      if (used > headerBits) break;
      // The delta counts the units left out between two neighbours. With a duration of 1024, delta
      // 0 adds 1024 and delta 2 adds 3072; the sum wraps at 32 bits as RTP timestamps do.
      if (!first) timestamp += (index + 1) * m_duration;
      units.push_back({auSize, timestamp});
      first = false;
    }
  }
  data += 2 + headerBytes;
  size -= 2 + headerBytes;
  if (m_format.auxiliaryDataSizeLength > 0) {
    CRTPBitReader bits(data, size);
    const uint64_t auxBits = bits.Bits(m_format.auxiliaryDataSizeLength);
    // The length field counts bits and does not include itself: a field of 8 bits holding 12 takes
    // (8 + 12 + 7) / 8 = 3 bytes.
    const uint64_t total = (m_format.auxiliaryDataSizeLength + auxBits + 7) / 8;
    if (bits.Failed() || total > size) {
      ++m_lostUnits;
      return;
    }
    data += total;
    size -= size_t(total);
  }
  if (units.size() == 1 && (units[0].size > size || m_fragmentSize != 0)) {
    // A fragment of one access unit: every piece repeats its header with the whole size.
    if (m_fragmentSize != units[0].size || m_fragmentTimestamp != packet.timestamp) {
      // Another size or timestamp means a new unit has begun, and Reset counts the unfinished one
      // if there was any. A complete unit that arrives during a join also comes this way and is
      // emitted at once.
      Reset();
      m_fragmentSize = units[0].size;
      m_fragmentTimestamp = packet.timestamp;
      if (m_fragmentSize > kMaxRTPFrameSize) {
        Reset();
        return;
      }
    }
    // Bytes beyond the announced size are ignored. The subtraction cannot wrap, because the join
    // ends as soon as both sizes are equal.
    const size_t take = std::min(size, m_fragmentSize - m_fragment.size());
    m_fragment.insert(m_fragment.end(), data, data + take);
    if (m_fragment.size() == m_fragmentSize) {
      out.Emit(m_fragment, m_fragmentTimestamp);
      m_fragment.clear();
      m_fragmentSize = 0;
    }
    return;
  }
  for (const SAU& au : units) {
    if (au.size > size) {
      ++m_lostUnits;  // the unit overruns the packet: it and the rest are lost
      return;
    }
    out.Emit(data, au.size, au.timestamp);
    data += au.size;
    size -= au.size;
  }
}

LATMDepacketizer::LATMDepacketizer(const SRTPPayloadFormat& format, const SStreamMuxConfig& config, bool haveConfig)
    : m_cpresent(format.cpresent), m_haveConfig(haveConfig), m_config(config),
      m_timestampFrequency(format.timestampFrequency) {}

void LATMDepacketizer::Reset() {
  if (m_joining) ++m_lostUnits;
  m_element.clear();
  m_joining = false;
}

void LATMDepacketizer::Packet(const SRTPHeader& packet, RTPFrameQueue& out) {
  // Without its marker packet the element is incomplete, so it is dropped and counted rather than
  // parsed.
  if (m_joining && packet.timestamp != m_timestamp) Reset();
  if (!m_joining) {
    m_element.clear();
    m_timestamp = packet.timestamp;
    m_joining = true;
  }
  if (m_element.size() + packet.payloadSize > kMaxRTPFrameSize) {
    Reset();
    return;
  }
  m_element.insert(m_element.end(), packet.payload, packet.payload + packet.payloadSize);
  if (!packet.marker) return;
  Elements(m_timestamp, out);
  m_element.clear();
  m_joining = false;
}

void LATMDepacketizer::Elements(uint32_t timestamp, RTPFrameQueue& out) {
  CRTPBitReader bits(m_element.data(), m_element.size());
  std::vector<uint8_t> unit;
  while (bits.Remaining() >= 8) {
    if (m_cpresent) {
      const bool useSameStreamMux = bits.Bits(1) != 0;
      // A zero bit means a new configuration precedes the data. It replaces the current one and
      // stays in force for later elements and packets that set the bit.
      if (!useSameStreamMux) {
        SStreamMuxConfig config;
        if (!ReadStreamMuxConfig(bits, config)) {
          ++m_lostUnits;
          return;
        }
        m_config = config;
        m_haveConfig = true;
      }
    }
    if (!m_haveConfig || !m_config.allStreamsSameTimeFraming || m_config.frameLengthType != 0) {
      ++m_lostUnits;  // nothing tells where its units end
      return;
    }
    unsigned duration = m_config.frameLength960 ? 960 : 1024;
    if (m_config.sampleRate && m_timestampFrequency && m_config.sampleRate != m_timestampFrequency)
      duration = unsigned(uint64_t(duration) * m_timestampFrequency / m_config.sampleRate);
    for (unsigned i = 0; i <= m_config.numSubFrames; ++i) {
      size_t length = 0;
      unsigned tmp;
      // A byte of 255 says that more follows: 255, 255, 10 means 520 bytes, and exactly 255 is
      // written as 255, 0. The failure test stops the loop at the end of the data.
      do {
        tmp = bits.Bits(8);
        length += tmp;
      } while (tmp == 255 && !bits.Failed());
      // After the one-bit flag above, the payload usually starts in the middle of a byte, so it
      // has to be copied bit by bit.
      if (bits.Failed() || !CopyBits(bits, length, unit)) {
        ++m_lostUnits;  // the length overruns the element
        return;
      }
      out.Emit(unit, timestamp);
      // The timestamp runs on across subframes and also across further elements in the same
      // buffer.
      timestamp += duration;
    }
    if (m_config.otherDataPresent && !bits.Skip(m_config.otherDataLenBits)) return;
    // Each element ends on a byte boundary; without this step the next one would be read from the
    // padding bits.
    const uint64_t pad = bits.Position() % 8;
    if (pad) bits.Skip(8 - pad);
  }
}

void MP4VESDepacketizer::Reset() {
  if (m_joining) ++m_lostUnits;
  m_frame.clear();
  m_joining = false;
}

void MP4VESDepacketizer::Packet(const SRTPHeader& packet, RTPFrameQueue& out) {
  if (m_joining && packet.timestamp != m_timestamp) {
    // The marker of the previous frame went missing: deliver what it had.
    out.Emit(m_frame, m_timestamp);
    m_frame.clear();
    m_joining = false;
  }
  if (!m_joining) {
    m_timestamp = packet.timestamp;
    m_joining = true;
  }
  // Reset both discards the oversized frame and counts it, as m_joining is already true here.
  if (m_frame.size() + packet.payloadSize > kMaxRTPFrameSize) {
    Reset();
    return;
  }
  m_frame.insert(m_frame.end(), packet.payload, packet.payload + packet.payloadSize);
  if (packet.marker) {
    out.Emit(m_frame, m_timestamp);
    m_frame.clear();
    m_joining = false;
  }
}
