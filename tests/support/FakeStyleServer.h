// A small style server for glyph tests (the loader's own server reads the full value
// syntax). Attributes are read from the element as written; GetSize reads "w,h";
// GetPointGrid reads four numbers "x,y,fx,fy" (offsets and fractions) and fails on
// anything else with "Bad anchor"; Translate returns the text unchanged (null for null);
// SetError keeps the first message. Every read honours a record that is already
// negative. scales records the scale mode of each GetPointGrid call.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileStyleServer.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/TestText.h"

namespace velmora::test {

class FakeStyleServer : public CImplements1<IVelmoraMobileStyleServer, CVIDTemplate<GID_IVelmoraMobileStyleServer>,
                                            CSimpleVelmoraObject> {
 public:
  VUString GetParameter(IVelmoraXMLTag* element, const char16_t* name, XRESULT* result) override {
    if (result && *result < 0) return VUString();
    VUString v = element ? element->GetParameter(name) : VUString();
    if (!v && result) Fail(u"Undefined parameter: " + std::u16string(name), result);
    return v;
  }
  SRGB16Color GetColor(IUString*, XRESULT*) override { return SRGB16Color{}; }
  SSize GetSize(IUString* text, XRESULT* result) override {
    std::vector<int> n = Numbers(text);
    if (n.size() != 2) {
      Fail(u"Bad size", result);
      return SSize{};
    }
    return SSize{n[0], n[1]};
  }
  VVelmoraDIB GetBitmap(IUString*, XRESULT* result, int) override {
    Fail(u"No bitmaps", result);
    return VVelmoraDIB();
  }
  VVelmoraMobileStyle GetStyle(IUString*, XRESULT* result, bool) override {
    Fail(u"No styles", result);
    return VVelmoraMobileStyle();
  }
  SAnchorPoint GetPointGrid(IUString* text, XRESULT* result, int mode) override {
    scales.push_back(mode);
    if (result && *result < 0) return SAnchorPoint{};
    std::vector<int> n = Numbers(text);
    if (n.size() != 4) {
      Fail(u"Bad anchor", result);
      return SAnchorPoint{};
    }
    return SAnchorPoint{n[0], n[1], n[2], n[3]};
  }
  VVelmoraFont GetFont(IUString*, XRESULT* result) override {
    Fail(u"No fonts", result);
    return VVelmoraFont();
  }
  IVelmoraDDBCanvas* GetFontServer() override { return nullptr; }
  int SetError(IUString* message, XRESULT* result) override {
    if (result && *result < 0) return *result;
    Fail(std::u16string(UView(message)), result);
    return -1;
  }
  int GetInt(IVelmoraXMLTag* element, const char16_t* name, int defaultValue, XRESULT* result, bool) override {
    VUString v = GetParameter(element, name, result);
    std::vector<int> n = Numbers(v);
    return n.size() == 1 ? n[0] : defaultValue;
  }
  bool GetBool(IVelmoraXMLTag* element, const char16_t* name, bool defaultValue, XRESULT* result) override {
    VUString v = GetParameter(element, name, result);
    return v ? UView(v) == u"true" : defaultValue;
  }
  int GetPercent(IVelmoraXMLTag*, const char16_t*, int defaultValue, XRESULT*) override { return defaultValue; }
  fixpoint<8> GetScale() override { return fixpoint<8>(); }
  VUString Translate(IUString* text, bool) override { return VUString(text); }
  VSmartTArray<VVelmoraMobileStyle> GetChilds() override { return VSmartTArray<VVelmoraMobileStyle>(nullptr); }

  std::u16string error;
  std::vector<int> scales;

 private:
  void Fail(const std::u16string& message, XRESULT* result) {
    if (result && *result < 0) return;
    if (result) *result = -1;
    if (error.empty()) error = message;
  }
  static std::vector<int> Numbers(IUString* text) {
    std::vector<int> out;
    if (!text) return out;
    std::stringstream in(u8(UView(text)));
    std::string part;
    while (std::getline(in, part, ',')) {
      try {
        size_t used = 0;
        out.push_back(std::stoi(part, &used));
        if (used != part.size()) return {};
      } catch (...) {
        return {};
      }
    }
    return out;
  }
};

}  // namespace velmora::test
