// CHttpRequest: one HTTP request head (module "HttpRequest", IHttpRequest id 149, not
// shared): method, target, version and a header list. Write builds the bytes a client
// sends; Read and ReadMore parse a head received from a peer, giving the decoded
// document path. See Engine/API/IHttp.h for the contract.
//
// Locking: fields under the object's recursive lock; Write releases it before the stream
// write, ReadMore around every read.
#pragma once

#include <string>

#include "Engine/API/IHttp.h"
#include "Engine/Common/VelmoraImplements.h"

class CHttpRequest : public CImplements2<IHttpRequest, CVIDTemplate<GID_IHttpRequest>, IVelmoraModule,
                                         CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CHttpRequest();

  VVelmoraObject Clone(bool deep) override;
  int Clear() override;
  VHttpHeader GetHeader() override;
  int SetHeader(IHttpHeader* header) override;
  int SetCommand(IUString* command) override;
  VUString GetCommand() override;
  int SetPath(IUString* path) override;
  int SetDocument(IUString* document) override;
  VUString GetPath() override;
  VUString GetDocument() override;
  VUString GetClientedServer() override;
  int SetRange(int64_t first, int64_t length) override;
  int SetVersion(IUString* version) override;
  VUString GetVersion() override;
  int Read(IVelmoraSourceStream* stream) override;
  int ReadMore(IVelmoraSourceStream* stream) override;
  int Write(IVelmoraDestStream* stream) override;

  const char* GetModuleName() override { return "HttpRequest"; }
  unsigned int GetMainInterfaceID() override { return GID_IHttpRequest; }

 private:
  VHttpHeader m_header;
  VUString m_command;
  VUString m_path;
  VUString m_document;
  VUString m_version;
  std::string m_pending;  // bytes of a head that ReadMore is still collecting
  bool m_collecting = false;
};
