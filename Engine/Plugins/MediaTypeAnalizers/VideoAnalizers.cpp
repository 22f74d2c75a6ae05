// The video analysers: H.264 from its parameter sets, MPEG-4 part 2 from the video
// object layer header.
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Plugins/MPEGCommon/H264Ops.h"
#include "Engine/Plugins/MPEGCommon/H264ParameterParser.h"
#include "Engine/Plugins/MediaTypeAnalizers/AnalizerHelpers.h"
#include "Engine/Plugins/MediaTypeAnalizers/MediaTypeAnalizers.h"
#include "Engine/Plugins/MediaTypeAnalizers/Mpeg4VolReader.h"

using velmora::analizers::TypeGUIDs;

VVelmoraMediaType CMediaTypeAnalizerH264::AnalizeType(SGUID major, SGUID sub, const uint8_t* data, int size, int,
                                                      const char16_t*) {
  if (major != SGUID_MEDIATYPE_Video || !data || size < 5) return nullptr;
  // Folding the case first lets "avc1" and "AVC1" take the same path and yield the same FourCC in
  // the result.
  const uint32_t fourcc = VelmoraUpcaseFourCC(VelmoraGetFourCC(sub));
  if (fourcc != VelmoraFourCC("AVC1") && fourcc != VelmoraFourCC("H264") && fourcc != VelmoraFourCC("X264"))
    return nullptr;
  CH264ParameterParser parser;
  // The subtype does not settle how the NAL units are framed, so the parser is given no fixed
  // format.
  parser.Parse(data, size, eH264FormatUnspecified);
  if (parser.NumParamSets() < 2) return nullptr;
  SH264SpsPps_ sets;
  parser.GetSpsPps(&sets);
  // A count of two does not prove one set of each kind, so both are tested singly. The SPS must
  // also be smaller than the sample, which has to hold the PPS as well.
  if (!sets.sps || sets.spsSize <= 0 || !sets.pps || sets.ppsSize <= 0 || sets.spsSize >= size) return nullptr;
  return CH264Ops::BuildMediaType(fourcc, sets.sps, sets.spsSize, sets.pps, sets.ppsSize);
}

int CMediaTypeAnalizerH264::ExtractRTPInfo(IVelmoraMediaType* type, VUString* name, int* payloadType, int* clockRate,
                                           int* channels, EMediaStreamType* kind) {
  SGUID major, sub;
  // The order of the tests matters: major is set only when TypeGUIDs succeeds. A null type, one
  // without a record form and a non-video type all get the same answer.
  if (!TypeGUIDs(type, &major, &sub) || major != SGUID_MEDIATYPE_Video) return velmora::kAnalizerRTPNotThisType;
  return velmora::analizers::VideoRTPInfo(u"H264", name, payloadType, clockRate, channels, kind);
}

namespace {

// The comparison is case-sensitive: "mp4v" and "MP4V" are both listed, but "divx" or "xvid" in
// lower case does not match.
bool IsMpeg4PartTwo(uint32_t fourcc) {
  static const uint32_t kCodes[] = {VelmoraFourCC("mp4v"), VelmoraFourCC("MP4V"), VelmoraFourCC("DIVX"),
                                    VelmoraFourCC("XVID"), VelmoraFourCC("DX50"), VelmoraFourCC("3IVX")};
  for (uint32_t code : kCodes)
    if (fourcc == code) return true;
  return false;
}

// Narrower than IsMpeg4PartTwo: only the upper-case "MP4V" subtype passes. An "XVID" type can
// therefore be analysed, yet gets neither a hollow sample nor RTP details. The GUIDs are compared
// only after TypeGUIDs has filled them.
bool IsMP4VVideo(IVelmoraMediaType* type) {
  SGUID major, sub;
  return TypeGUIDs(type, &major, &sub) && major == SGUID_MEDIATYPE_Video && sub == VelmoraFourCCGUID("MP4V");
}

}  // namespace

VVelmoraMediaType CMediaTypeAnalizerMPEG4::AnalizeType(SGUID major, SGUID sub, const uint8_t* data, int size, int,
                                                       const char16_t*) {
  if (major != SGUID_MEDIATYPE_Video || !data || size <= 0) return nullptr;
  const uint32_t fourcc = VelmoraGetFourCC(sub);
  if (!IsMpeg4PartTwo(fourcc)) return nullptr;
  mp4pl_Info info;
  mp4pl_Init(&info, fourcc, data, size);
  // The header is read before any engine object is created, so data without a usable layer costs
  // only the scan.
  if (mp4pl_FindVideoObjectLayer(&info) != 0) return nullptr;

  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraDSTypeConstructor constructor(VelmoraCreate);
  if (!ops || !constructor) return nullptr;
  SBitmapInfoHeader header;
  SSize picture;
  // Width and height come from 13-bit fields, so neither exceeds 8191.
  picture.width = info.video_object_layer_width;
  picture.height = info.video_object_layer_height;
  // Fills the bitmap header from the FourCC and picture size; a negative result means failure, and
  // the header must not be used then.
  if (ops->ConvertResolutionToRGBVideo(&header, fourcc, 0, picture, 0) < 0) return nullptr;
  return VVelmoraMediaType(constructor->CreateDShowVideoType(0, &header, 0, 0));
}

VAnalizerDataBuffer CMediaTypeAnalizerMPEG4::GenerateHollow(IVelmoraMediaType* type) {
  // The empty buffer is not the same as null: it tells the caller that the type was recognised,
  // while null means that it was not or that no buffer could be made.
  return IsMP4VVideo(type) ? velmora::analizers::ZeroBuffer(0) : nullptr;
}

int CMediaTypeAnalizerMPEG4::ExtractRTPInfo(IVelmoraMediaType* type, VUString* name, int* payloadType, int* clockRate,
                                            int* channels, EMediaStreamType* kind) {
  // The out-pointers are left untouched when the type is refused; VideoRTPInfo writes them only
  // past this test, skipping those that are null.
  if (!IsMP4VVideo(type)) return velmora::kAnalizerRTPNotThisType;
  return velmora::analizers::VideoRTPInfo(u"MP4V-ES", name, payloadType, clockRate, channels, kind);
}
