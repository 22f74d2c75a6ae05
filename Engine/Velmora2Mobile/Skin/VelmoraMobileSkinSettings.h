// CVelmoraMobileSkinSettings (IVelmoraMobileSkinSettings 387, module
// "VelmoraMobileSkinSettings"): loads skins for the application (contract in
// Engine/API/IVelmoraMobileSkin.h). It keeps a forced base colour (0xFF000000: none), a
// scale (256) and defines that accumulate over its life; each LoadSkin makes fresh banks
// and a fresh skin object, so skins loaded earlier are not affected. No lock: the owner
// does not change it while a load runs on its thread.
#pragma once

#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraMobileSkinSettings
    : public CImplements2<IVelmoraMobileSkinSettings, CVIDTemplate<GID_IVelmoraMobileSkinSettings>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraMobileSkinSettings();

  VVelmoraMobileSkin LoadSkin(IUString* path, IVelmoraMobilePlayerSettings* player, VUString* error,
                              IVelmoraEventReceiver* events, IVelmoraMobileGlyphServices* services, IVelmoraXMLTag* root,
                              ISmartBank* imageBank, ISmartBank* defines, ISmartBank* predefinedStyles) override;
  int ForceBaseColor(SRGBColor colour) override;
  int ForceScale(fixpoint<8> scale) override;
  int AddDefine(IUString* name) override;

  const char* GetModuleName() override { return "VelmoraMobileSkinSettings"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileSkinSettings; }

 private:
  fixpoint<8> m_scale{256};
  SRGBColor m_baseColor{0, 0, 0, 0xFF};
  VSmartBank m_defines;
};
