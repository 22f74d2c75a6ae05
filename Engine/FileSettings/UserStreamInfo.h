// CUserStreamInfo: which stream of which file (module "UserStreamInfo", the one
// implementation of IVelmoraUserStreamInfo, 566): a free info text, the file name and
// the stream number (GetStreamName answers the number).
//
// Filled once (Init or the constructor) and then only read; it has no lock, so it is
// shared between threads only after it has been filled.
#pragma once

#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/Common/VelmoraImplements.h"

class CUserStreamInfo : public CImplements2<IVelmoraUserStreamInfo, CVIDTemplate<GID_IVelmoraUserStreamInfo>,
                                            IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  CUserStreamInfo() = default;
  CUserStreamInfo(IUString* info, IUString* fileName, int streamNumber) { Init(info, fileName, streamNumber); }

  VUString GetInfo() override { return m_info; }
  VUString GetFileName() override { return m_fileName; }
  int GetStreamName() override { return m_number; }
  int Init(IUString* info, IUString* fileName, int streamNumber) override {
    m_info = info;
    m_fileName = fileName;
    m_number = streamNumber;
    return 0;
  }
  const char* GetModuleName() override { return "UserStreamInfo"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraUserStreamInfo; }

 private:
  VUString m_info;
  VUString m_fileName;
  int m_number = 0;
};
