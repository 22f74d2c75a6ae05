// CHttpClientQuery: one HTTP transaction as its caller sees it (module
// "HttpClientQuery", IHttpClientQuery id 175, not shared). SetUrl parses the URL through
// the URL manager and prepares a request with "Host", "User-Agent: VX2 379" and
// "UA-OS: Linux"; no "Authorization" is ever made from the URL's user information.
// Uploads make the request a POST (CreatePostData). The client fills in the response,
// body, result, error and download time. A new query takes the redirect check of the
// scope alive on its thread (Engine/API/HttpRedirectCheck.h). See Engine/API/IHttp.h for
// the contract.
//
// GetUrl returns the text as given, user information included: log the redacted form
// (GetInetUrl()->SaveToStringRedacted()) instead.
//
// Locking: every operation holds the object's recursive lock; a query is sent by one
// thread at a time.
#pragma once

#include <string>

#include "Engine/API/IHttpClient.h"
#include "Engine/Common/VelmoraImplements.h"

class CHttpClientQuery : public CImplements2<IHttpClientQuery, CVIDTemplate<GID_IHttpClientQuery>, IVelmoraModule,
                                             CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

  int SetUrl(IUString* url) override;
  int SetPostUploads(ISmartBank* uploads) override;
  int AddPostUpload(IString* name, IVelmoraDataBuffer* data) override;
  int SetAttempts(int attempts) override;
  int SetMaxRedirects(int redirects) override;
  VHttpRequest GetRequest() override;
  VInetURL GetInetUrl() override;
  VUString GetUrl() override;
  VUString GetDomain() override;
  VDataBuffer CreatePostData() override;
  VSmartBank GetUploads() override;
  VDataBuffer GetUpload(IUString* name) override;
  int GetAttempts() override;
  bool OneMoreRedirect() override;
  int SetXResult(XRESULT result) override;
  XRESULT GetXResult() override;
  int SetError(IUString* error) override;
  VUString GetError() override;
  int SetData(IVelmoraDataBuffer* data) override;
  VDataBuffer GetData() override;
  VHttpResponse GetResponse() override;
  int SetDownloadTime(int64_t time) override;
  int64_t GetDownloadTime() override;
  int SetRedirectPolicy(int policy) override;
  int GetRedirectPolicy() override;
  int SetRedirectCheck(velmora::THttpRedirectCheck check) override;
  velmora::THttpRedirectCheck GetRedirectCheck() override;
  bool IsSecure() override;
  int SetMaxBodyBytes(int64_t bytes) override;
  int64_t GetMaxBodyBytes() override;

  const char* GetModuleName() override { return "HttpClientQuery"; }
  unsigned int GetMainInterfaceID() override { return GID_IHttpClientQuery; }

  // GET targets longer than this (with a query) are sent as an urlencoded POST.
  static constexpr int kLongGetTarget = 530;

 private:
  VDataBuffer MultipartLocked(IHttpHeader* header);
  static std::string Boundary();

  VUString m_domain;
  VUString m_urlText;
  VInetURL m_url;
  VHttpRequest m_request;
  VHttpResponse m_response;
  int m_attempts = 1;
  int m_redirects = 10;
  VSmartBank m_uploads;
  XRESULT m_result = velmora::kHttpNotSent;
  VUString m_error;
  VDataBuffer m_data;
  int64_t m_downloadTime = -1;
  int m_redirectPolicy = velmora::kHttpRedirectFollow;
  velmora::THttpRedirectCheck m_redirectCheck = velmora::CHttpRedirectScope::Current();
  bool m_secure = false;
  int64_t m_maxBody = velmora::kHttpMaxBodyBytes;
};
