// CHttpHeader: the ordered header fields of one HTTP message (module "HttpHeader",
// IHttpHeader id 150, not shared). Two parallel arrays of strings, names and values, in
// arrival order. See Engine/API/IHttp.h for the contract.
//
// Reading is byte by byte and transactional: a block is collected first and its fields
// are added only when the whole block was read within kHttpMaxHeaderBytes and
// kHttpMaxHeaderFields. Locking: the arrays are guarded by the object's recursive lock,
// which is never held while a stream is read or written.
#pragma once

#include <string>
#include <string_view>

#include "Engine/API/IHttp.h"
#include "Engine/Common/VelmoraImplements.h"

class CHttpHeader : public CImplements2<IHttpHeader, CVIDTemplate<GID_IHttpHeader>, IVelmoraModule,
                                        CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CHttpHeader();

  VVelmoraObject Clone(bool deep) override;
  int ReadLine(IVelmoraSourceStream* stream, VUString* line) override;
  int Read(IVelmoraSourceStream* stream) override;
  int Write(IVelmoraDestStream* stream) override;
  int WriteToHeapBuf(CHeapBuf* buffer) override;
  VUString GetValue(IUString* name) override;
  VUString GetValueAttribute(IUString* name, IUString* attribute) override;
  VSmartArray GetTags() override;
  VSmartArray GetValues() override;
  int Add(IUString* name, IUString* value) override { return Set(name, value); }
  int AddOnly(IUString* name, IUString* value) override;
  int Set(IUString* name, IUString* value) override;
  int Del(IUString* name) override;
  int Clean() override;
  bool HasValueToken(IUString* name, IUString* token) override;

  const char* GetModuleName() override { return "HttpHeader"; }
  unsigned int GetMainInterfaceID() override { return GID_IHttpHeader; }

  // One line as ReadLine reads it, with the bytes it consumed (CR and LF included).
  static int ReadLineCounted(IVelmoraSourceStream* stream, std::u16string* line, int* bytes);

 private:
  int FindLocked(std::u16string_view name);  // the look-up rule; -1 when absent
  int SetLocked(IUString* name, IUString* value);
  std::u16string TextLocked(bool* clean);

  VSmartArray m_tags;
  VSmartArray m_values;
};
