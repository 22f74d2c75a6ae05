// CMPEGOps: stateless readers of the headers of MPEG-1 and MPEG-2 system streams
// (ISO/IEC 11172-1, 13818-1: pack, system, PES, padding and private-stream-2 packets,
// transport packets, program association and program map sections) and of the
// elementary streams carried in them (MPEG audio frames, ADTS frames, AC-3 sync frames,
// DVD linear PCM frame information, MPEG video sequence and picture headers).
//
// Every reader takes the first byte of the header, the number of bytes available and a
// record to fill; it checks the length before it reads and never reads past it. Results:
//   0   read
//  -12  more bytes are needed than were given
//  -1   the bytes do not start with this header's start code or sync word
//  -9   malformed: a marker bit is wrong, a reserved or forbidden value is used, or a
//       feature the reader does not take is present
// A failed read leaves the record partly filled. Times are 33-bit 90 kHz counts, -1 when
// absent. Pointers in records point into the caller's bytes.
//
// The records hold the syntax elements under the standard's names (camel-cased), as
// unsigned integers just wide enough for them.
#pragma once

#include <cstdint>

namespace velmora {
inline constexpr int kMPEGOK = 0;
inline constexpr int kMPEGNoSync = -1;
inline constexpr int kMPEGMalformed = -9;
inline constexpr int kMPEGNeedMore = -12;
inline constexpr int kMPEGSequenceHeaderMax = 150;  // 12 + two matrices + a sequence extension
}  // namespace velmora

struct SMPEGAudioHeader {
  uint16_t syncword;
  uint8_t versionID;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  uint8_t layer;      // 1 Layer III, 2 Layer II, 3 Layer I
  uint8_t protectionBit;
  uint8_t bitrateIndex;
  uint8_t samplingFrequency;
  uint8_t paddingBit;
  uint8_t privateBit;
  uint8_t mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  uint8_t modeExtension;
  uint8_t copyright;
  uint8_t original;
  uint8_t emphasis;
};

struct SMPEGADTSHeader {
  uint16_t syncword;
  uint8_t id;
  uint8_t layer;
  uint8_t protectionAbsent;
  uint8_t profile;
  uint8_t samplingFrequencyIndex;
  uint8_t privateBit;
  uint8_t channelConfiguration;
  uint8_t originalCopy;
  uint8_t home;
  uint8_t copyrightIdentificationBit;
  uint8_t copyrightIdentificationStart;
  uint16_t frameLength;  // the whole frame, header included
  uint16_t bufferFullness;
  uint8_t numberOfRawDataBlocks;
  uint16_t crc;  // only when protection is present
};

struct SMPEGAC3Header {
  uint16_t syncword;
  uint16_t crc1;
  uint8_t fscod;
  uint8_t frmsizecod;
  uint8_t bsid;
  uint8_t bsmod;
  uint8_t acmod;
  uint8_t lfeon;
};

struct SMPEGPictureHeader {
  uint16_t temporalReference;
  uint8_t pictureCodingType;  // 1 I, 2 P, 3 B
  uint16_t vbvDelay;
};

struct SMPEGSequenceHeaderAndExt {
  uint16_t horizontalSize;
  uint16_t verticalSize;
  uint8_t aspectRatioInformation;
  uint8_t frameRateCode;
  uint32_t bitRateValue;
  uint16_t vbvBufferSize;
  uint8_t constrainedParametersFlag;
  uint8_t loadIntraQuantiserMatrix;
  uint8_t loadNonIntraQuantiserMatrix;
  uint8_t hasExtension;  // the marker bit of a sequence extension that follows, else 0
  uint8_t extensionStartCodeIdentifier;
  // From the sequence extension.
  uint8_t profileAndLevelIndication;
  uint8_t progressiveSequence;
  uint8_t chromaFormat;
  uint8_t horizontalSizeExtension;
  uint8_t verticalSizeExtension;
  uint16_t bitRateExtension;
  uint8_t vbvBufferSizeExtension;
  uint8_t lowDelay;
  uint8_t frameRateExtensionN;
  uint8_t frameRateExtensionD;
  // The header's bytes: 12, plus 64 per matrix, plus 10 with an extension.
  uint8_t header[velmora::kMPEGSequenceHeaderMax];
  int headerLength;
};

struct SMPEGLPCMAudioFrameInfo {
  uint8_t emphasis;
  uint8_t mute;
  uint8_t frameNumber;
  uint8_t quantisationWordLength;  // 0 16 bits, 1 20 bits, 2 24 bits
  uint8_t samplingFrequency;       // 0 48 kHz, 1 96 kHz
  uint8_t numberOfChannels;        // channels minus 1
  uint8_t dynamicRange;
};

struct SMPEGPackHeader {
  bool mpeg2;
  int64_t systemClockReferenceBase;
  uint16_t systemClockReferenceExtension;
  uint32_t programMuxRate;
  uint8_t packStuffingLength;
  int headerLength;  // 12 (MPEG-1) or 14 + stuffing (MPEG-2)
};

struct SMPEGSystemHeaderStream {
  uint8_t streamId;
  uint8_t bufferBoundScale;
  uint16_t bufferSizeBound;
};

struct SMPEGSystemHeader {
  uint32_t rateBound;
  uint8_t audioBound;
  uint8_t fixedFlag;
  uint8_t cspsFlag;
  uint8_t systemAudioLockFlag;
  uint8_t systemVideoLockFlag;
  uint8_t videoBound;
  uint8_t packetRateRestrictionFlag;
  int streamCount;
  SMPEGSystemHeaderStream streams[32];
  int headerLength;  // the length field + 6
};

struct SMPEGPrivate2Packet {
  const uint8_t* data;
  int length;
};

struct SMPEGPaddingPacket {
  const uint8_t* data;
  int length;
  bool firstByte0F;
};

struct SMPEGPESPacket {
  uint8_t streamId;
  const uint8_t* data;
  int dataLength;
  int packetLength;  // bytes after the 6-byte header (the length field, or what was given)
  uint8_t ptsDtsFlags;
  int64_t pts;
  int64_t dts;
  // MPEG-1
  int stuffingCount;
  uint8_t stdBufferFlag;
  uint8_t stdBufferScale;
  uint16_t stdBufferSize;
  // MPEG-2
  uint8_t scramblingControl;
  uint8_t priority;
  uint8_t dataAlignmentIndicator;
  uint8_t copyright;
  uint8_t originalOrCopy;
  uint8_t escrFlag;
  uint8_t esRateFlag;
  uint8_t dsmTrickModeFlag;
  uint8_t additionalCopyInfoFlag;
  uint8_t crcFlag;
  uint8_t extensionFlag;
  uint8_t headerDataLength;
  int stuffingLength;
  int64_t escrBase;
  uint16_t escrExtension;
  uint32_t esRate;
  uint16_t previousPESPacketCRC;
  uint8_t packetSequenceCounter;
  uint8_t mpeg1Mpeg2Identifier;
  uint8_t originalStuffLength;
  uint8_t pstdBufferScale;
  uint16_t pstdBufferSize;
  bool mpeg2;
};

struct SMPEGTransportPacket {
  uint8_t transportErrorIndicator;
  uint8_t payloadUnitStartIndicator;
  uint8_t transportPriority;
  uint16_t pid;
  uint8_t scramblingControl;
  uint8_t adaptationFieldControl;
  uint8_t continuityCounter;
  // Adaptation field
  uint8_t adaptationFieldLength;
  uint8_t discontinuityIndicator;
  uint8_t randomAccessIndicator;
  uint8_t elementaryStreamPriorityIndicator;
  uint8_t pcrFlag;
  uint8_t opcrFlag;
  uint8_t splicingPointFlag;
  uint8_t transportPrivateDataFlag;
  uint8_t adaptationFieldExtensionFlag;
  int64_t programClockReference;          // base x 300 + extension, -1 when absent
  int64_t originalProgramClockReference;  // the same for the OPCR
  int8_t spliceCountdown;
  uint8_t transportPrivateDataLength;
  uint8_t privateData[255];
  uint8_t adaptationFieldExtensionLength;
  uint8_t ltwFlag;
  uint8_t piecewiseRateFlag;
  uint8_t seamlessSpliceFlag;
  uint8_t ltwValidFlag;
  uint16_t ltwOffset;
  uint32_t piecewiseRate;
  uint8_t spliceType;
  int64_t dtsNextAU;
  // Payload
  int payloadLength;
  uint8_t payload[184];
};

struct SMPEGTSProgram {
  uint16_t programNumber;
  uint16_t pid;  // the program map PID (the network PID for program 0)
};

struct SMPEGTSProgramAssociationSection {
  uint8_t tableId;
  uint8_t sectionSyntaxIndicator;
  uint16_t sectionLength;
  uint16_t transportStreamId;
  uint8_t versionNumber;
  uint8_t currentNextIndicator;
  uint8_t sectionNumber;
  uint8_t lastSectionNumber;
  int count;
  SMPEGTSProgram programs[256];
};

struct SMPEGTSStream {
  uint8_t streamType;
  uint16_t elementaryPid;
  uint16_t esInfoLength;
  uint8_t esInfo[128];
};

struct SMPEGTSProgramMapSection {
  uint8_t tableId;
  uint8_t sectionSyntaxIndicator;
  uint16_t sectionLength;
  uint16_t programNumber;
  uint8_t versionNumber;
  uint8_t currentNextIndicator;
  uint8_t sectionNumber;
  uint8_t lastSectionNumber;
  uint16_t pcrPid;
  uint16_t programInfoLength;
  uint8_t programInfo[1024];
  int count;
  SMPEGTSStream streams[64];
};

// 33-bit time fields; -1 when a marker bit is wrong.
// MPEG-2 PES form: the first byte, the next 16 bits, the last 16 bits.
int64_t GetMPEG2PTS(uint8_t first, uint16_t middle, uint16_t last);
// MPEG-1 form: the first byte and the next 32 bits.
int64_t GetMPEG1PTS(uint8_t first, uint32_t rest);
// MPEG-2 pack (and ESCR) form: bytes 0-3 and bytes 2-5 as big-endian words; the 9-bit
// extension goes to *extension (when not null).
int64_t GetMPEG2SCR(uint32_t bytes0to3, uint32_t bytes2to5, uint16_t* extension);

class CMPEGOps {
 public:
  static int ReadPackHeader(const uint8_t* data, int length, SMPEGPackHeader* header);
  static int ReadSystemHeader(const uint8_t* data, int length, SMPEGSystemHeader* header);
  static int ReadPrivate2(const uint8_t* data, int length, SMPEGPrivate2Packet* packet);
  static int ReadPadding(const uint8_t* data, int length, SMPEGPaddingPacket* packet);
  // With clip, a packet longer than the given bytes is cut to them.
  static int ReadPESPacket(const uint8_t* data, SMPEGPESPacket* packet, int length, bool clip);
  static int ReadTSPacket(const uint8_t* data, int length, SMPEGTransportPacket* packet);
  static int ReadTSProgramAssociationSection(const uint8_t* data, int length, SMPEGTSProgramAssociationSection* pat);
  static int ReadTSProgramMapSection(const uint8_t* data, int length, SMPEGTSProgramMapSection* pmt);

  static int ReadAudioHeader(const uint8_t* data, int length, SMPEGAudioHeader* header);
  static int ReadADTSHeader(const uint8_t* data, int length, SMPEGADTSHeader* header);
  // Fewer than 8 bytes answer -1; fscod 3 and frmsizecod above 37 answer -1.
  static int ReadAC3Header(const uint8_t* data, int length, SMPEGAC3Header* header);
  static int ReadPictureHeader(const uint8_t* data, int length, SMPEGPictureHeader* header);
  static int ReadSequenceHeaderAndExt(const uint8_t* data, int length, SMPEGSequenceHeaderAndExt* header);
  static int ReadLPCMAudioFrameInfo(const uint8_t* data, int length, SMPEGLPCMAudioFrameInfo* info);

  // Searches: the first offset where the reader succeeds (its offset to *position when
  // given); -1 when none.
  static int FindAudioHeaderRaw(const uint8_t* data, SMPEGAudioHeader* header, int length, int* position = nullptr);
  // On the data of a PES packet of stream ID 0xC0 to 0xDF.
  static int FindAudioHeader(const SMPEGPESPacket* packet, SMPEGAudioHeader* header);
  static int FindADTSHeader(const uint8_t* data, int length, SMPEGADTSHeader* header, int* position = nullptr);
  static int FindADTSHeader(const SMPEGPESPacket* packet, SMPEGADTSHeader* header);
  static int FindAC3Header(const uint8_t* data, int length, SMPEGAC3Header* header, int* position);
  static int FindAC3Header(const SMPEGPESPacket* packet, SMPEGAC3Header* header, int* position);
  // Counts the AC-3 headers that read; *first gets the first one's offset (-1 when
  // none). 0.
  static int CountAC3Headers(const uint8_t* data, int length, int* count, int* first);
  // The first valid picture header at offsets up to length - 9.
  static int FindPictureHeader(const uint8_t* data, int length, int* position, unsigned char* codingType);
  // On the data of a PES packet of stream ID 0xE0 to 0xEF: reads at the first sequence
  // start code.
  static int FindSequenceHeaderAndExt(const SMPEGPESPacket* packet, SMPEGSequenceHeaderAndExt* header);
  // Rebuilds the first 12 bytes of the header copy from the record's fields. 0.
  static int WriteSequenceHeaderCopy(SMPEGSequenceHeaderAndExt* header);
};
