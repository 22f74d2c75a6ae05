// CHttpResponse: one HTTP response head (module "HttpResponse", IHttpResponse id 151,
// not shared): version, status code, reason phrase and a header list, with the typed
// accessors the client reads and the builders a server side would use. See
// Engine/API/IHttp.h for the contract.
//
// Locking: fields under the object's recursive lock, released before the header block
// is read and before the head is written.
#pragma once

#include "Engine/API/IHttp.h"
#include "Engine/Common/VelmoraImplements.h"

class CHttpResponse : public CImplements2<IHttpResponse, CVIDTemplate<GID_IHttpResponse>, IVelmoraModule,
                                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CHttpResponse();

  int Read(IVelmoraSourceStream* stream) override;
  int Write(IVelmoraDestStream* stream) override;
  VUString GetVersion() override;
  int SetVersion(IUString* version) override;
  int GetCode() override;
  int SetCode(int code) override;
  VUString GetMessage() override;
  int SetMessage(IUString* message) override;
  VUString Dump() override;
  int64_t GetContentLength() override;
  VUString GetContentType() override;
  int SetContentType(IUString* type) override;
  int SetContentTypeByFileName(IUString* name) override;
  VHttpHeader GetHeader() override;
  int SetHeader(IHttpHeader* header) override;
  VUString GetPragma(IUString* directive) override;
  int Redirect(IUString* url) override;
  VUString GetRedirect() override;
  int SetNoCache() override;
  int SetCacheTimeout(int seconds) override;
  int SetFileName(IUString* name) override;
  int AddCookie(IUString* name, IUString* value, IUString* path, int64_t expiry) override;
  int SetQOS(int value) override;
  int GetQOS() override;
  bool IsChunkedEncoding() override;

  const char* GetModuleName() override { return "HttpResponse"; }
  unsigned int GetMainInterfaceID() override { return GID_IHttpResponse; }

  // The reason phrase of a status code ("Unknown Response Code" outside the table).
  static const char16_t* ReasonPhrase(int code);
  // The content type of a file name by its extension.
  static const char16_t* ContentTypeOf(std::u16string_view name);

 private:
  VUString Field(const char16_t* name);

  int m_code = 0;
  VUString m_version;
  VUString m_message;
  int m_qos = 0;
  VHttpHeader m_header;
};
