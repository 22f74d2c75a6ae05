// Every MPEG type builder over random header bytes: the records as the readers fill them
// from the input, and records whose every field is taken raw from the input (codes the
// readers would refuse included). The frame-length search stays inside the input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Plugins/MPEGCommon/MPEGCommon.h"

namespace {
// A record whose bytes are the input's (trivially copyable records only).
template <class T>
T Raw(const uint8_t* data, size_t size) {
  T t{};
  std::memcpy(static_cast<void*>(&t), data, size < sizeof t ? size : sizeof t);
  return t;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const int n = int(size);
  SAMMediaType r;
  std::vector<uint8_t> f;
  // As read from the bytes.
  SMPEGAudioHeader audio;
  if (CMPEGOps::ReadAudioHeader(data, n, &audio) == velmora::kMPEGOK) {
    int length = CMPEGCommon::GetAudioFrameLength(&audio, data, n);
    if (length < -1) __builtin_trap();
    CMPEGCommon::CreateAudioMediaTypeRecord(&audio, &r, &f);
  }
  SMPEGAC3Header ac3;
  if (CMPEGOps::ReadAC3Header(data, n, &ac3) == velmora::kMPEGOK) {
    if (CMPEGCommon::GetAC3FrameSize(&ac3) <= 0) __builtin_trap();  // every code the reader takes has a size
    CMPEGCommon::CreateAC3MediaTypeRecord(&ac3, &r, &f);
  }
  SMPEGSequenceHeaderAndExt sequence;
  std::memset(&sequence, 0, sizeof sequence);
  if (CMPEGOps::ReadSequenceHeaderAndExt(data, n, &sequence) == velmora::kMPEGOK) {
    CMPEGCommon::CreateVideoMediaTypeRecord(&sequence, 0, 0, &r, &f);
    CMPEGCommon::CreateSubpictureMediaTypeRecord(true, &sequence, &r, &f);
  }
  SMPEGPESPacket pes;
  if (CMPEGOps::ReadPESPacket(data, &pes, n, true) == velmora::kMPEGOK) {
    CMPEGCommon::CreateCommonMediaTypeRecord(&pes, &r, &f);
    CMPEGCommon::CreateTSMediaType(&pes, data, n, n ? data[0] : 0);
  }
  SVINFO v;
  SAINFO a;
  if (CMPEGCommon::NewVideoStream(0xE0, data, n, 0, &v)) CMPEGCommon::CreateVideoMediaTypeRecord(&v, &r, &f);
  if (CMPEGCommon::NewMpegAudioStream(0xC0, data, n, 0, &a)) CMPEGCommon::CreateAudioMediaTypeRecord(&a, &r, &f);
  if (CMPEGCommon::NewAC3AudioStream(0xBD80, data, n, 0, &a)) CMPEGCommon::CreateAudioMediaTypeRecord(&a, &r, &f);

  // Raw records.
  SMPEGAudioHeader rawAudio = Raw<SMPEGAudioHeader>(data, size);
  CMPEGCommon::GetAudioFrameLength(&rawAudio);
  CMPEGCommon::CreateAudioMediaTypeRecord(&rawAudio, &r, &f);
  SMPEGAC3Header rawAc3 = Raw<SMPEGAC3Header>(data, size);
  CMPEGCommon::GetAC3Channels(&rawAc3);
  CMPEGCommon::CreateAC3MediaTypeRecord(&rawAc3, &r, &f);
  SMPEGLPCMAudioFrameInfo lpcm = Raw<SMPEGLPCMAudioFrameInfo>(data, size);
  CMPEGCommon::CreateLPCMMediaTypeRecord(&lpcm, &r, &f);
  SMPEGADTSHeader adts = Raw<SMPEGADTSHeader>(data, size);
  CMPEGCommon::CreateADTSMediaTypeRecord(&adts, &r, &f);
  SMPEGSequenceHeaderAndExt rawSequence = Raw<SMPEGSequenceHeaderAndExt>(data, size);
  CMPEGCommon::GetVideoFramerate(&rawSequence);
  CMPEGCommon::CreateVideoMediaTypeRecord(&rawSequence, n > 1 ? data[1] : 0, n > 2 ? data[2] : 0, &r, &f);
  CMPEGCommon::CreateSubpictureMediaTypeRecord(true, &rawSequence, &r, &f);
  SVINFO rawVideo = Raw<SVINFO>(data, size);
  CMPEGCommon::CreateVideoMediaTypeRecord(&rawVideo, &r, &f);
  SAINFO rawInfo = Raw<SAINFO>(data, size);
  CMPEGCommon::CreateAudioMediaTypeRecord(&rawInfo, &r, &f);
  uint16_t word = n >= 2 ? uint16_t(data[0] | data[1] << 8) : 0;
  CMPEGCommon::CreateVideoMediaTypeRecord(n & 1, SDVDVideoAttr{word}, &r, &f);
  CMPEGCommon::CreateAudioMediaTypeRecord(n & 1, SDVDAudioAttr{word}, &r, &f);
  CMPEGCommon::GetMPEGIdByAudioAttr(SDVDAudioAttr{word}, n & 7);
  return 0;
}
