// The xttp fields of a response head from arbitrary bytes: the head is read as the
// seekable HTTP source reads it, then the client's field reader runs on it. Times are
// none or a 32-bit millisecond count in engine units; the flags are set only by an exact
// "on"; every number the reader accepts is one ParseXttpNumber accepts on its own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/API/IHttp.h"
#include "Engine/Media/Sources/XStreaming.h"
#include "fuzz/support/FuzzServices.h"

namespace {

bool MillisecondTime(int64_t t) {
  return t == velmora::kXttpNoTime ||
         (t % 10000 == 0 && t / 10000 >= INT32_MIN && t / 10000 <= INT32_MAX);
}

bool IsOn(IHttpHeader* h, const char16_t* name) {
  const VUString v = h->GetValue(UFromView(name));
  return v && UView(v) == u"on";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 100000) return 0;
  EnsureFuzzServices();
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> source(VelmoraCreate);
  source->InitFromBuffer(data, int(size));
  VHttpResponse response(VelmoraCreate);
  response->Read(source);
  VHttpHeader header = response->GetHeader();
  const velmora::SXttpResponseFields f = velmora::ReadXttpResponseFields(header);
  if (!MillisecondTime(f.start) || !MillisecondTime(f.duration)) __builtin_trap();
  if (f.troubleshooter != IsOn(header, u"Speed-Troubleshooter") || f.seeking != IsOn(header, u"X-Seeking") ||
      f.startSeeking != IsOn(header, u"X-StartSeeking"))
    __builtin_trap();
  const VUString duration = header ? header->GetValue(UFromView(u"X-Duration")) : VUString();
  int32_t ms = 0;
  const bool parsed = duration && velmora::ParseXttpNumber(UView(duration), &ms);
  if (parsed != (f.duration != velmora::kXttpNoTime) || (parsed && f.duration != int64_t(ms) * 10000))
    __builtin_trap();
  // The raw bytes as a number's text.
  std::u16string text;
  for (size_t i = 0; i < size && i < 64; ++i) text += char16_t(data[i]);
  if (velmora::ParseXttpNumber(text, &ms) && std::to_string(ms) != std::string(text.begin(), text.end()) &&
      !(text.size() > 1 && text[0] == u'-' && text[1] == u'0') && !(text.size() > 1 && text[0] == u'0'))
    __builtin_trap();
  return 0;
}
