// The skin's named colours (module "MobileSkinColorBank", 390; contract in
// Engine/API/IVelmoraMobileSkinBanks.h). A simple bank (marks) of name to CColorBody with
// the exact 16-bit string comparator, and the bank's one error text. No lock: the
// loading thread alone uses it.
//
// Colour arithmetic runs on signed 16-bit components; every intermediate component is
// narrowed explicitly to 16 bits (modulo 2^16, as the stored colour is), and products
// are formed in 64 bits so that no step overflows before the narrowing.
#pragma once

#include "Engine/API/IVelmoraMobileSkinBanks.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Common/VelmoraImplements.h"

// One colour held in the bank.
class CColorBody : public CImplements1<IVelmoraObject, CVIDTemplate<GID_IVelmoraObject>, CSimpleVelmoraObject> {
 public:
  explicit CColorBody(SRGB16Color c) : m_colour(c) {}
  SRGB16Color m_colour;
};

class CMobileSkinColorBank
    : public CImplements2<IVelmoraMobileSkinColorBank, CVIDTemplate<GID_IVelmoraMobileSkinColorBank>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  CMobileSkinColorBank();

  int LoadColor(IVelmoraXMLTag* element, VUString* error) override;
  int AddColor(IUString* name, SRGB16Color colour) override;
  int RemoveColor(IUString* name) override;
  SRGB16Color GetColor(IUString* text, VUString* error) override;
  int GetPercent(IUString* text, VUString* error) override;
  int Clean() override;
  int CreateMark() override;
  int BackToMark(int mark) override;
  VVelmoraEnumerator GetColors() override;

  const char* GetModuleName() override { return "MobileSkinColorBank"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileSkinColorBank; }

  // One component of the adjust step: ((C * (S * (c - L) + 256 * L)) >> 16) + plus +
  // Br - minus - 256, narrowed to 16 bits.
  static int16_t CalculateColorComponent(int c, int luma, int saturation, int contrast, int plus, int brightness,
                                         int minus);

 private:
  // Sets the error text when it is still empty.
  void SetErrorOnce(const VUString& message);
  // Resolves an optional colour attribute; `fallback` when it is absent.
  SRGB16Color ColorAttribute(IVelmoraXMLTag* element, const char16_t* name, SRGB16Color fallback, bool* present);
  int PercentAttribute(IVelmoraXMLTag* element, const char16_t* name, int fallback, bool* present);
  // The derived colour of a "color" element (the computation of LoadColor).
  SRGB16Color Compute(IVelmoraXMLTag* element);

  VSmartSimpleBank m_colours;
  VUString m_error;
};
