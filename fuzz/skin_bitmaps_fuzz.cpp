// The skin bitmap bank's elements. The input is UTF-8 text: the first line is the
// element's name ("image", "alphamask", "alphabrightness", "replacecolor", "changehue",
// anything else), every later line "name=value" an attribute, except lines beginning
// with ">" which make a child element of their own "name=value" pairs separated by
// ";". The bank holds two small bitmaps ("a" and "b") and has no folder, so no file is
// ever opened. Nothing may crash, leak or overrun, whatever the crops, colours and
// percentages say.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileSkinBanks.h"
#include "Engine/API/IVelmoraXML.h"
#include "fuzz/support/FuzzServices.h"

namespace {

VUString U(const std::string& utf8) { return UStrFromUtf8(utf8.data(), int(utf8.size())); }

void SetPair(IVelmoraXMLTag* element, const std::string& pair) {
  const size_t eq = pair.find('=');
  if (eq == std::string::npos || eq == 0) return;
  VUString name = U(pair.substr(0, eq));
  if (name) element->SetParameter(name.get(), U(pair.substr(eq + 1)).get());
}

std::vector<std::string> Split(const std::string& s, char c) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(c, start);
    if (end == std::string::npos) end = s.size();
    parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 14)) return 0;
  EnsureFuzzServices();
  const std::vector<std::string> lines = Split(std::string(reinterpret_cast<const char*>(data), size), '\n');
  VVelmoraXMLTag element(VelmoraCreate);
  VVelmoraMobileSkinColorBank colours(VelmoraCreate);
  VVelmoraMobileSkinBitmapBank bank(VelmoraCreate);
  VVelmoraMobileSkinBitmapBank second(VelmoraCreate);
  if (!element || !colours || !bank || !second) __builtin_trap();
  VUString tag = U(lines[0]);
  if (!tag || tag->m_iLength == 0) return 0;
  element->SetName(tag.get());
  for (size_t i = 1; i < lines.size() && i < 64; ++i) {
    if (!lines[i].empty() && lines[i][0] == '>') {
      VVelmoraXMLTag child(VelmoraCreate);
      child->SetName(UStr(u"item").get());
      for (const std::string& pair : Split(lines[i].substr(1), ';')) SetPair(child.get(), pair);
      element->Add(VelmoraToObject(child.get()));
    } else {
      SetPair(element.get(), lines[i]);
    }
  }
  VVelmoraDIB a(VelmoraCreate), b(VelmoraCreate);
  a->Init(8, 8, 1, nullptr, 0);
  b->Init(3, 5, -1, nullptr, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) a->ScanLine(y)[x] = SRGBColor{uint8_t(x * 30), uint8_t(y * 30), 128, uint8_t(x * y * 4)};
  bank->SetColorBank(colours.get());
  bank->SetPath(nullptr, nullptr, nullptr);
  bank->AddBitmap(UStr(u"a").get(), a.get());
  bank->AddBitmap(UStr(u"b").get(), b.get());
  colours->AddColor(UStr(u"baseColor").get(), SRGB16Color{10, 20, 30, 255});
  for (fixpoint<8> scale : {fixpoint<8>(256), fixpoint<8>(77)}) {
    bank->SetScale(scale);
    const int mark = bank->CreateMark();
    VUString error;
    bank->LoadBitmap(element.get(), &error, second.get(), true);
    bank->BackToMark(mark);
  }
  return 0;
}
