// CStringToStream: writes 16-bit text into a destination stream in a code page
// (module "StringToStream", IVelmoraStringToStream id 126, also IDestText 130). Init
// writes the byte-order mark of UTF-16LE (FF FE), UTF-16BE (FE FF) and UTF-8
// (EF BB BF) and refuses the 32-bit code pages with -2. UTF-16 is written unit by
// unit; every other code page goes through the converter's rules (UTF-8).
//
// Takes no lock: one writer serves one thread at a time. It holds one reference to its
// destination; releasing the writer releases it.
#pragma once

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/VelmoraImplements.h"

class CStringToStream
    : public CImplements5<IVelmoraStringToStream, CVIDTemplate<GID_IVelmoraStringToStream>, IVelmoraDestStreamUser,
                          CVIDTemplate<GID_IVelmoraDestStreamUser>, IVelmoraFlushable, CVIDTemplate<GID_IVelmoraFlushable>,
                          IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CStringToStream() = default;
  ~CStringToStream() override;

  // IDestText
  int AddUBuffer(const char16_t* text, int count) override;
  int AddUString(IUString* text) override;
  int Init(int codePage) override;
  int PutUChar(char16_t c) override { return AddUBuffer(&c, 1); }
  int PutI32(int value) override;
  int PutU32(unsigned int value, int radix) override;
  int VFormat(const char16_t* format, va_list args) override;
  // IVelmoraDestStreamUser
  int SetDestStream(IVelmoraDestStream* stream) override;
  // IVelmoraFlushable
  int Flush() override;
  // IVelmoraURLInfo
  VUString GetURLInfo() override;
  // IVelmoraModule
  const char* GetModuleName() override { return "StringToStream"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraStringToStream; }

 private:
  int Write(const void* data, int size);

  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> m_dest;
  bool m_attached = false;
  int m_codePage = -1;
};
