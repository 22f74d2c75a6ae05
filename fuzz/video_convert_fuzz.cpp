// The frame converter manager driven with arbitrary source types (planar records with
// odd pitches and offsets, RGB and packed headers of any depth and FourCC), rectangles,
// destination types and frame bytes: every converter it picks refuses or converts
// without reading outside the source frame or writing outside the destination buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Media/Conversion/SVCManager.h"
#include "fuzz/support/FuzzServices.h"

namespace {

// Cursor over the input that the type builders share by reference, so each continues where the
// last stopped. Past the end it yields zeros without moving, so a short input still gives a
// complete setup.
struct Bytes {
  const uint8_t* p;
  size_t n;
  unsigned U8() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int U16() { return int(U8() | U8() << 8); }
  // Narrowing to 16 bits first restores the sign: 0xFFFE becomes -2, not 65534.
  int S16() { return int(int16_t(uint16_t(U16()))); }
};

// The first character lands in the low byte, so "YUY2" gives 0x32595559.
constexpr uint32_t FourCC(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// Starts from a record the media operations fill in consistently, then each set bit of `tweak`
// bends one field. Bytes are consumed only for set bits, so the flags also shift what later reads
// see.
VVelmoraMediaType PlanarType(Bytes& in, int width, int height) {
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  SVelmoraYUVVideo v;
  ops->ConvertResolutionToYUVVideo(&v, SSize{width, height}, SSize{0, 0}, int(in.U8() % 4), (in.U8() & 1) != 0);
  const unsigned tweak = in.U8();
  // Moves the pitch by -8 to +20 in steps of 4; a byte of 5 adds 12.
  if (tweak & 1) v.pitchY += 4 * int(in.U8() % 8) - 8;
  if (tweak & 2) v.pitchUV += 4 * int(in.U8() % 8) - 8;
  if (tweak & 4) v.offsetU += in.S16();
  if (tweak & 8) v.offsetV += in.S16();
  if (tweak & 16) v.bufferSize += in.S16();
  if (tweak & 32) v.width += int(in.U8() % 5) - 2;
  if (tweak & 64) v.height = -v.height;
  VVelmoraVideoType t = types->VideoType(&v);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

// Depth and compression are drawn independently, so contradictory headers such as YUY2 at 24 bits
// occur.
VVelmoraMediaType BitmapType(Bytes& in, int width, int height) {
  static const uint32_t kCompressions[] = {0, 0, 0, 3, FourCC("YUY2"), FourCC("UYVY"), FourCC("YVYU"),
                                           FourCC("R444"), FourCC("RD4K"), FourCC("YV12")};
  static const int kBits[] = {16, 24, 32, 13, 12, 8};
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  SBitmapInfoHeader h{};
  h.biSize = sizeof(SBitmapInfoHeader);
  h.biWidth = width;
  h.biHeight = (in.U8() & 1) ? -height : height;
  h.biPlanes = 1;
  h.biBitCount = uint16_t(kBits[in.U8() % 6]);
  h.biCompression = kCompressions[in.U8() % 10];
  // Four bytes per pixel whatever the depth, from the positive height even when biHeight is
  // negative: 5x3 gives 60.
  h.biSizeImage = uint32_t((width * 4 + 3) / 4 * 4 * height);
  VVelmoraDShowType t = records->CreateDShowVideoType(0, &h, int(in.U8() % 3), int(in.U8() % 3));
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > (1 << 16)) return 0;
  EnsureFuzzServices();
  Bytes in{data, size};
  VVelmoraMediaOps ops(VelmoraCreate);
  Var<CSVC_Manager> manager(VelmoraNew<CSVC_Manager>());
  if (!ops || !manager) return 0;

  const unsigned kind = in.U8();
  const int width = 1 + in.U16() % 200, height = 1 + in.U16() % 160;
  VVelmoraMediaType source = (kind & 1) ? BitmapType(in, width, height) : PlanarType(in, width, height);
  if (!source || manager->SetMediaType(source) < 0) return 0;
  // A planar frame is as large as its record says (the media operations' size of a
  // planar type leaves out the row padding of widths that are not a multiple of 8).
  int sourceSize = ops->GetBufferSize(source);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraVideoType video = types ? types->QueryVideoType(source) : VVelmoraVideoType();
  if (video && video->GetVideoType() && video->GetVideoType()->bufferSize > sourceSize)
    sourceSize = video->GetVideoType()->bufferSize;
  if (sourceSize <= 0 || sourceSize > (1 << 22)) return 0;

  // Both rectangles are read even when their flag is clear, which keeps later input positions
  // independent of `rects`. The remainder keeps its sign (-300 % 260 is -40), so edges may be
  // negative or reversed.
  const unsigned rects = in.U8();
  SRect sourceRect{in.S16() % 260, in.S16() % 200, in.S16() % 260, in.S16() % 200};
  SRect destRect{in.S16() % 300, in.S16() % 300, in.S16() % 300, in.S16() % 300};
  if (rects & 1) manager->SetSourceRect(&sourceRect);
  if (rects & 2) manager->SetDestRect(&destRect);

  VSmartTArray<VVelmoraMediaType> offered = manager->GetDestSupportedMediaTypes();
  const unsigned pick = in.U8();
  // The high bit tries a planar type the manager may not have offered; otherwise the pick wraps
  // around the list, so 7 with three offers takes index 1.
  if (pick & 0x80) {
    manager->SetDestMediaType(PlanarType(in, 2 + in.U16() % 300, 2 + in.U16() % 240));
  } else if (offered && offered->Count() > 0) {
    manager->SetDestMediaType(offered->TGetIndexed(int(pick % unsigned(offered->Count()))));
  }

  std::vector<uint8_t> frame(static_cast<size_t>(sourceSize));
  // `in.n` stays fixed during the loop: the whole frame either repeats the input from its first
  // byte or, once the input is used up, is a 0 to 255 ramp.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = in.n ? data[i % size] : uint8_t(i);
  const int destSize = manager->GetDestBufferSize();
  if (destSize <= 0 || destSize > (1 << 24)) {
    // Without a usable size, the call is still made with a null destination.
    manager->ConvertFrame(frame.data(), nullptr);
    return 0;
  }
  std::vector<uint8_t> out(static_cast<size_t>(destSize));
  manager->ConvertFrame(frame.data(), out.data());
  manager->ConvertFrame(nullptr, out.data());
  // Region edges span the full signed 16-bit range, unrelated to either picture's size.
  manager->ConvertFrameRegion(frame.data(), out.data(), SRect{in.S16(), in.S16(), in.S16(), in.S16()});
  manager->IsHollow();
  return 0;
}
