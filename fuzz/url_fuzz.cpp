// URL parsing on arbitrary text (the first byte picks byte-wide or 16-bit units): the
// network URL and the generic URL never crash or hang, and a URL that loads saves to a
// text that loads to the same parts and saves to the same text again. Escaping: what
// UrlDecode gives, UrlEncode then UrlDecode gives back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Core/InetURL.h"
#include "Engine/Folders/GenericURL.h"
#include "fuzz/support/FuzzServices.h"
#include "fuzz/support/FuzzText.h"

namespace {

std::u16string Text(const VUString& s) { return s ? std::u16string(UView(s)) : u"<null>"; }

std::u16string Segments(VarBaseShort listObject) {
  VSmartTArray<VUString> list(VSmartArray::Query(listObject.get()));
  if (!list) return u"<none>";
  std::u16string out;
  for (int i = 0; i < list->Count(); ++i) out += Text(list->TGetIndexed(i)) + u'\x01';
  return out;
}

// The parts of a network URL; a port of 0 is not written, so it reads back as none.
std::u16string Parts(IInetURL* url) {
  std::u16string p = Text(url->GetProtocol()) + u'\x02' + Text(url->GetUsername()) + u'\x02' +
                     Text(url->GetPassword()) + u'\x02' + Text(url->GetHost()) + u'\x02';
  const int port = url->GetPort();
  p += std::u16string(1, char16_t(port <= 0 ? 0xFFFF : port)) + u'\x02' + Segments(url->GetPathList());
  p += url->IsFolder() ? u"F" : u"-";
  p += Text(url->GetInetParams());
  return p;
}

void CheckInet(const VUString& text) {
  VInetURL first(static_cast<IInetURL*>(VelmoraNew<CInetURL>()));
  if (first->LoadFromString(text) < 0) return;
  const VUString saved = first->SaveToString();
  VInetURL second(static_cast<IInetURL*>(VelmoraNew<CInetURL>()));
  if (second->LoadFromString(saved) < 0) __builtin_trap();
  if (Parts(second) != Parts(first)) __builtin_trap();
  if (Text(second->SaveToString()) != Text(saved)) __builtin_trap();
}

void CheckGeneric(const VUString& text) {
  Var<CGenericURL> first(VelmoraNew<CGenericURL>());
  if (first->LoadFromString(text) < 0) return;
  const VUString saved = first->SaveToString();
  Var<CGenericURL> second(VelmoraNew<CGenericURL>());
  if (second->LoadFromString(saved) < 0) __builtin_trap();
  if (Segments(second->GetPathList()) != Segments(first->GetPathList())) __builtin_trap();
  if (second->IsFolder() != first->IsFolder()) __builtin_trap();
  if (Text(second->SaveToString()) != Text(saved)) __builtin_trap();
}

void CheckEscaping(const std::u16string& text) {
  const std::u16string plain = velmora::UrlDecodeText(text, 65001, nullptr);
  const std::u16string again = velmora::UrlDecodeText(velmora::UrlEncodeText(plain, 65001, nullptr), 65001, nullptr);
  if (again != plain) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  EnsureFuzzServices();
  const std::u16string text = FuzzText(data, size, data[0] & 1);
  const VUString s = UFromView(text);
  CheckInet(s);
  CheckGeneric(s);
  CheckEscaping(text);
  return 0;
}
