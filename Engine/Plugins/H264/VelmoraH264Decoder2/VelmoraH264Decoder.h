// CVelmoraH264Decoder (module "VelmoraH264Decoder", IVelmoraMediaCodec index 1): the
// engine's own H.264 decoder core (h264_decoder.h) in the media chain. The decoder
// manager tries it after the module over FFmpeg.
//
// Input: major type video, subtype 'AVC1' (4-byte length-prefixed NAL units) or 'H264'
// (Annex B), with an MPEG-2 video, MPEG-1 video or video-information format block. A
// sequence header ([16-bit length][SPS][16-bit length][PPS]) sizes the decoder at once;
// without one the decoder finds its parameter sets in the stream. Refused (-1): other
// types, a sequence header under 6 bytes, zero lengths or lengths beyond the header, a
// set the core refuses.
//
// Pictures are decoded straight into buffers the downstream lends (no copy): planes Y,
// Cb, Cr with 32 samples of margin (16 for chroma), pitches coded width + 64 and half of
// it, described by the output type (visible size: the format's, at most the coded one).
// When the first SPS of a stream gives another coded size than the layout in force, the
// new layout is announced downstream before any buffer is asked for; the core refuses a
// later size change. Each picture leaves with the time and flags of the sample that
// carried it, in output order. A flush sample and the end of the stream push out every
// waiting picture (the last one included); a new segment drops them.
//
// A sample in which the core refused a unit answers -1 (kMediaFailed: the decoder manager
// may hand the stream to another codec) once the pictures decoded before it have left; the
// units behind the refused one are still decoded. Refused are pictures of several slices
// (at their second slice), explicit weighted bi-prediction and parameter sets the core does
// not take. Nothing predicted from a refused reference picture is output: pictures are
// skipped up to the next IDR picture (a refused non-reference picture loses only itself).
//
// After a discontinuity samples are dropped until one whose first unit (behind a start
// code of 3 or 4 bytes, or a length) is an IDR slice or an SPS, or that carries the key
// flag. SetQualityStatus(true) saves work: only reference
// pictures are deblocked; false deblocks as the stream says. Statistics text:
// "i: <key samples>, p: <others>, b: <B samples>", each the window's "fps: 25.0 kbps: 12"
// over the last 4 s of the engine clock at which the samples came (empty while a window
// spans a second or less).
//
// Settings (SetParameters, module setup 1058), taken at the next sample: "DeblockingMode"
// 0 (as the stream says), 1 (reference pictures only) or 2 (never); another value leaves
// the key untaken and the mode as it was. "ForceNoDirect": any integer, non-zero keeps no
// co-located motion for B pictures (direct prediction then has none to go by); it counts
// from the next media type, as the decoder fixes it when it is sized. Both keys leave the
// clone the module works on.
//
// Locking: as the codec base (Engine/Common/VelmoraCodec.h): every hook runs under its
// mutex; the base lets go of it only inside each push downstream.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/ISimpleModuleSetup.h"
#include "Engine/API/IVelmoraMediaFilters.h"
#include "Engine/Common/RealtimeStatistics.h"
#include "Engine/Common/VelmoraCodec.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"

class CVelmoraH264DecoderFacets
    : public CExtends4<CVelmoraCodec, IVelmoraQualityResource, CVIDTemplate<GID_IVelmoraQualityResource>,
                       IVelmoraMediaDynamicFormatChange, CVIDTemplate<GID_IVelmoraMediaDynamicFormatChange>,
                       IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>, ISimpleModuleSetup,
                       CVIDTemplate<GID_ISimpleModuleSetup>> {};

class CVelmoraH264Decoder : public CVelmoraH264DecoderFacets {
 public:
  static constexpr int kEdge = 32;
  // A sample of this many bytes or fewer holds no picture: it is dropped unless it holds
  // a parameter set or, in a byte stream, ends a unit still open.
  static constexpr int kMaxNonPictureBytes = 8;

  CVelmoraH264Decoder();
  ~CVelmoraH264Decoder() override;

  const char* GetModuleName() override { return "VelmoraH264Decoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaCodec; }

  int SetQualityStatus(bool save) override;
  int SetParameters(ISmartBank* bank, void* reserved) override;
  int IsDynamicFormatChangeSupported() override { return 0; }
  int SetTimeSeek(IVelmoraSkipManager* manager) override;

  // Deblocking mode (0 as the stream says, 1 reference pictures only, 2 never) and
  // whether B pictures may use co-located motion; taken at the next sample.
  void SetDecoderSettings(int deblocking_mode, bool force_no_direct);

 protected:
  int CodecSendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int CodecNewSegment() override;
  int CodecEndOfStream() override;
  int CodecSetMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType CodecGetDestMediaType() override;
  int CodecSetDestMediaType(IVelmoraMediaType* type) override;
  VUString CodecGetComments() override;

 private:
  struct SHeld {
    VVelmoraDestMediaBuffer buffer;
    int64_t time = 0;
    uint32_t flags = 0;
  };

  int InitCodec();
  void CodecFree();
  int ParseSpsPps(const uint8_t* header, int length);
  // Output description for a coded size (multiples of 16) shown as width x height.
  bool UpdateDestType(int coded_width, int coded_height, int width, int height);
  // Hands a sample to the core; false when the core refused one of its units or the
  // layout for the stream's size could not be made.
  bool Process(const uint8_t* data, int size, bool skip);
  int OutputReady();
  void Flush(bool render);
  static int MemoryManagerHook(void* ctx, int command, Sh264_HookData* data);
  int Hook(int command, Sh264_HookData* data);

  decoder_s* m_decoder = nullptr;
  bool m_annexB = false;
  bool m_waitForKey = true;
  int32_t m_settings[2] = {0, 0};
  bool m_settingsChanged = true;

  SVelmoraYUVVideo m_destDesc;
  VVelmoraMediaType m_destType;
  int m_codedWidth = 0, m_codedHeight = 0;
  int m_formatWidth = 0, m_formatHeight = 0;
  SSize m_aspect{0, 0};
  int32_t m_yOffset = 0;
  int32_t m_cbOrigin = 0, m_crOrigin = 0;

  // Sample being decoded: its time and flags go with the pictures it starts.
  int64_t m_sampleTime = 0;
  uint32_t m_sampleFlags = 0;
  int64_t m_unitTime = 0;  // of the sample the unit being read began in
  uint32_t m_unitFlags = 0;
  std::vector<SHeld> m_held;    // buffers lent to the core
  std::vector<SHeld> m_ready;   // pictures the core output, oldest first
  VVelmoraSkipManager m_skipManager;

  CRealtimeStatistics m_statKey, m_statOther, m_statB;
};
