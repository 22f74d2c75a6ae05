// CMediaHWDecodingInfo (module "MediaHWDecodingInfo", IVelmoraMediaHWDecodingInfo, id 344):
// the registry of hardware decoders, output modules that take a compressed stream
// themselves. A shared module (heaping 2): the module heap keeps one instance.
//
// At construction it asks the module manager for four output modules by name
// ("DShowRendererV" and "VirtualVideoRenderer" as window video renderers,
// "DShowRendererA" and "QuartzAMRRenderer" as simple audio renderers) and keeps those
// that are hardware decoders. None of them exists on this system, so the list starts
// empty and FindHWDecoder answers null until somebody adds a decoder.
//
// AddHWDecoder appends (duplicates allowed), RemoveHWDecoder removes every entry that is
// the very object. FindHWDecoder copies the list under the lock and asks the decoders in
// order with the lock let go: a decoder's CheckHWType may call back into the registry.
#pragma once

#include "Engine/API/IVelmoraMediaConversion.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaHWDecodingInfo
    : public CImplements2<IVelmoraMediaHWDecodingInfo, CVIDTemplate<GID_IVelmoraMediaHWDecodingInfo>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CMediaHWDecodingInfo();
  ~CMediaHWDecodingInfo() override;

  void AddHWDecoder(IVelmoraMediaHWDecoder* decoder) override;
  void RemoveHWDecoder(IVelmoraMediaHWDecoder* decoder) override;
  VVelmoraMediaHWDecoder FindHWDecoder(IVelmoraMediaType* type) override;

  const char* GetModuleName() override { return "MediaHWDecodingInfo"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaHWDecodingInfo; }
  int GetModuleHeaping() override { return 2; }

 private:
  VSmartTArray<VVelmoraMediaHWDecoder> m_decoders;
};
