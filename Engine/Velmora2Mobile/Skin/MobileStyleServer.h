// The style server's values: how the attribute texts of a skin document become
// positions, sizes, numbers, flags, percentages, colours, bitmaps, styles and fonts
// (contract and result convention in Engine/API/IVelmoraMobileStyleServer.h).
//
// The skin loader owns one CMobileStyleServer per skin and hands its facet to every
// glyph it loads. Before the walk it gives it the scale, the load-time banks (colours,
// bitmaps, named styles, fonts) and the defines; around a containing element's
// LoadGlyphStyle it sets the child list; at the end it releases the banks and reads the
// error text. The server keeps the load's single error text: the first message wins,
// except SetError, which replaces it.
//
// Define expansion is bounded (SkinValueSyntax.h): Translate makes at most 64
// replacements per call and never lets the text grow past 64 Ki units; at the bound the rest
// of the text stays as written and the load records "Define expansion limit reached".
//
// Threads: used on the loading thread only; GetScale and SetScale take the mutex.
#pragma once

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraMobileSkinBanks.h"
#include "Engine/API/IVelmoraMobileStyleServer.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Common/VelmoraImplements.h"

class CMobileStyleServer
    : public CImplements1<IVelmoraMobileStyleServer, CVIDTemplate<GID_IVelmoraMobileStyleServer>, CVelmoraObject> {
 public:
  CMobileStyleServer();

  // ---- IVelmoraMobileStyleServer ----
  VUString GetParameter(IVelmoraXMLTag* element, const char16_t* name, XRESULT* result) override;
  SRGB16Color GetColor(IUString* text, XRESULT* result) override;
  SSize GetSize(IUString* text, XRESULT* result) override;
  VVelmoraDIB GetBitmap(IUString* name, XRESULT* result, int mode) override;
  VVelmoraMobileStyle GetStyle(IUString* name, XRESULT* result, bool clone) override;
  SAnchorPoint GetPointGrid(IUString* text, XRESULT* result, int mode) override;
  VVelmoraFont GetFont(IUString* name, XRESULT* result) override;
  IVelmoraDDBCanvas* GetFontServer() override;
  int SetError(IUString* message, XRESULT* result) override;
  int GetInt(IVelmoraXMLTag* element, const char16_t* name, int defaultValue, XRESULT* result,
             bool scaled) override;
  bool GetBool(IVelmoraXMLTag* element, const char16_t* name, bool defaultValue, XRESULT* result) override;
  int GetPercent(IVelmoraXMLTag* element, const char16_t* name, int defaultValue, XRESULT* result) override;
  fixpoint<8> GetScale() override;
  VUString Translate(IUString* text, bool both) override;
  VSmartTArray<VVelmoraMobileStyle> GetChilds() override;

  // ---- filled by the loader ----
  void SetScale(fixpoint<8> scale);
  // The load-time banks: colours, bitmaps, named styles (name to style), fonts (name to
  // IVelmoraFont) and defines (string to string); any may be null.
  void SetBanks(IVelmoraMobileSkinColorBank* colours, IVelmoraMobileSkinBitmapBank* bitmaps, ISmartBank* styles,
                ISmartBank* fonts, ISmartBank* defines);
  void ReleaseBanks() { SetBanks(nullptr, nullptr, nullptr, nullptr, nullptr); }
  // The children of the element whose LoadGlyphStyle runs; null outside it.
  void SetChilds(ISmartArray* childs) { m_childs = childs; }
  // The load's error text (empty when none); the loader's own messages go through
  // SetErrorOnce.
  VUString GetErrorText() const { return m_error; }
  void SetErrorOnce(const VUString& message);
  void ClearErrorText() { m_error = nullptr; }

  // "true", "false" or a define name, optionally negated by a leading "!"; null gives the
  // default. Exact comparisons; only whether a define exists counts.
  bool ResolveCondition(IUString* text, bool defaultValue);
  // v * scale / 256 rounded half away from zero.
  static int ScaleValue(int v, fixpoint<8> scale);

 private:
  // True when the record is already negative (the read must do nothing).
  static bool Failed(const XRESULT* result) { return result && result->m_iStatus < 0; }
  static void Fail(XRESULT* result) {
    if (result) result->m_iStatus = -1;
  }

  fixpoint<8> m_scale{256};
  VUString m_error;
  VVelmoraMobileSkinColorBank m_colours;
  VVelmoraMobileSkinBitmapBank m_bitmaps;
  VSmartBank m_styles;
  VSmartBank m_fonts;
  VSmartBank m_defines;
  VSmartArray m_childs;
  Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> m_fontCanvas;
};
