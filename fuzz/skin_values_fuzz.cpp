// The value syntax of skin attributes. The input is UTF-8 text, one value per line:
// every line is read as an anchor point, a size, a colour, a percentage and a text with
// define references (against defines that refer to themselves and double at every step);
// the first twelve lines are also the attributes of a "color" element (name, base,
// base2, merge, saturation, contrast, brightness, plus, minus, setBrightness,
// setSaturation, alpha; "-" leaves one out). Nothing may crash, hang, leak or grow past
// the expansion bounds.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileSkinBanks.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/Velmora2Mobile/Skin/SkinValueSyntax.h"
#include "fuzz/support/FuzzServices.h"

namespace {

const std::map<std::u16string, std::u16string>& Defines() {
  static const std::map<std::u16string, std::u16string> d = {
      {u"title", u"Main"},      {u"colors", u"red,green,blue"}, {u"self", u"x%self%"},
      {u"a", u"%b%%b%$a$"},     {u"b", u"%a%%a%"},              {u"dollar", u"$dollar$$dollar$"},
      {u"big", std::u16string(30000, u'z')},
  };
  return d;
}

std::u16string Utf16(const std::string& utf8) {
  VUString s = UStrFromUtf8(utf8.data(), int(utf8.size()));
  return s ? std::u16string(s->m_pText, size_t(s->m_iLength)) : std::u16string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 15)) return 0;
  EnsureFuzzServices();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    lines.push_back(Utf16(input.substr(start, end - start)));
    start = end + 1;
  }

  using namespace velmora::skin;
  const auto lookup = [](std::u16string_view name, std::u16string* value) {
    auto it = Defines().find(std::u16string(name));
    if (it == Defines().end()) return false;
    *value = it->second;
    return true;
  };
  VVelmoraMobileSkinColorBank colours(VelmoraCreate);
  if (!colours) __builtin_trap();
  for (const std::u16string& line : lines) {
    SAnchorPoint p;
    if (ParseAnchorPoint(line, &p)) {
      const bool xx = line.size() >= 2 && (line[0] == u'X' || line[0] == u'x') && (line[1] == u'X' || line[1] == u'x');
      if (!xx && ((p.fx != -1 && p.fx != 0 && p.fx != 128 && p.fx != 256) ||
                  (p.fy != -1 && p.fy != 0 && p.fy != 128 && p.fy != 256)))
        __builtin_trap();
    }
    SSize s;
    ParseSkinSize(line, &s);
    ScaleSkinValue(s.width, fixpoint<8>(384));
    ResolveSkinCondition(line, [](std::u16string_view n) { return n == u"title"; });
    for (bool both : {false, true}) {
      std::u16string t = line;
      ExpandSkinDefines(t, both, lookup);
      if (t.size() > line.size() && t.size() > size_t(kMaxTranslatedUnits)) __builtin_trap();
    }
    VUString text = CStringOperator::UFromBuffer(line.data(), int(line.size()));
    VUString error;
    colours->GetColor(text.get(), &error);
    colours->GetPercent(text.get(), &error);
  }

  static const char16_t* const kAttributes[] = {u"name",  u"base",          u"base2",         u"merge",
                                                u"saturation", u"contrast", u"brightness",    u"plus",
                                                u"minus", u"setBrightness", u"setSaturation", u"alpha"};
  VVelmoraXMLTag element(VelmoraCreate);
  if (!element) __builtin_trap();
  element->SetName(UStr(u"color").get());
  for (size_t i = 0; i < lines.size() && i < 12; ++i) {
    if (lines[i] == u"-") continue;
    element->SetParameter(kAttributes[i], CStringOperator::UFromBuffer(lines[i].data(), int(lines[i].size())).get());
  }
  VUString error;
  colours->AddColor(UStr(u"baseColor").get(), SRGB16Color{10, 20, 30, 255});
  colours->LoadColor(element.get(), &error);
  colours->LoadColor(element.get(), &error);  // the same name again
  return 0;
}
