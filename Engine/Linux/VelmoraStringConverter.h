// The code-page converter (IStringConverter, id 121), a shared module.
//
// 8-bit to 16-bit: UTF-8 (65001) is decoded by hand and invalid input ends the text
// (the valid prefix is the result); Windows Cyrillic (1251) goes through iconv, and
// every other code page, 0 included, is read as strict UTF-8 (RFC 3629): there any
// invalid input gives null. 16-bit to 8-bit always gives UTF-8; a lone surrogate gives
// null. Case changes touch ASCII letters only.
//
// Any thread may call; the iconv descriptor keeps its own lock, and after a failed
// conversion it is reset, so the next call works. Long texts are converted on the
// heap, never on the stack.
#pragma once

#include "Engine/API/IStringModules.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Linux/IconvCodec.h"

class CVelmoraStringConverter
    : public CImplements2<IStringConverter, CVIDTemplate<GID_IStringConverter>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CVelmoraStringConverter();

  VUString ConvertString(unsigned codePage, IString* s) override;
  VUString ConvertBuffer(unsigned codePage, const char* text, int length) override;
  VString ConvertUString(unsigned codePage, IUString* s) override;
  VString ConvertUBuffer(unsigned codePage, const char16_t* text, int length) override;
  int IsLeadByte(unsigned codePage, char byte) override;
  VString ToLowerString(IString* s) override;
  VString ToUpperString(IString* s) override;
  VUString ToLowerUString(IUString* s) override;
  VUString ToUpperUString(IUString* s) override;
  VString ToLowerBuffer(const char* text, int length) override;
  VString ToUpperBuffer(const char* text, int length) override;
  VUString ToLowerUBuffer(const char16_t* text, int length) override;
  VUString ToUpperUBuffer(const char16_t* text, int length) override;

  const char* GetModuleName() override { return "VelmoraStringConverter"; }
  unsigned int GetMainInterfaceID() override { return GID_IStringConverter; }
  int GetModuleHeaping() override { return 2; }

 private:
  velmora::CIconvCodec m_cyrillic;  // CP1251 -> UTF-16LE
};
