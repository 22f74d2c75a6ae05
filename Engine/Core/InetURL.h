// CInetURL: the parser and composer of network URLs (module "InetURL", IVelmoraURL id
// 107 with IInetURL 157, merit 8000), and the engine's URL escaping.
//
//   scheme "://" [user [":" password] "@"] host [":" port] [path] ["?" parameters]
//
// The scheme must be one of the network schemes of kInetSchemes, compared exactly; any
// other text is refused with -8 so that the URL manager passes it on to the next module.
// Path segments and parameters are stored decoded and written escaped; user name,
// password and host are stored and written as they are. A port is decimal, 0..65535.
// CR, LF and NUL anywhere in a network URL's text, host, user name or password are
// refused with -13: those texts end up in request lines and header fields.
//
// SaveToString writes the user name and password; SaveToStringRedacted leaves them out
// and is the form for log lines and stored keys.
//
// Locking: every operation holds the object's recursive lock for its whole body, so one
// object may be shared between threads. UrlEncode and UrlDecode read only the code page.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>

#include "Engine/API/IVelmoraClonable.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {

// The network schemes, in the order they are compared.
inline constexpr const char16_t* kInetSchemes[] = {
    u"http",        u"httpu",      u"httpudp",    u"httpo",     u"httpt",       u"https",     u"ftp",
    u"ftps",        u"mms",        u"mmsh",       u"rtsp",      u"rtsp2",       u"rtmp",      u"flv",
    u"dvbs",        u"youtube",    u"rutube",     u"vkontakte", u"vcall",       u"xmember",   u"calloop",
    u"rtpcall",     u"xttp",       u"xttpu",      u"xttpo",     u"xttpt",       u"ts",        u"tsu",
    u"tuner",       u"capturer",   u"capsource",  u"livecam",   u"smartcamera", u"wavein",    u"dc",
    u"iphone",      u"iphoneo",    u"iphonet",    u"iphonevod", u"iphone2",     u"iphonehttp", u"iphonelocal",
    u"udp",         u"callcapture"};

bool IsInetScheme(std::u16string_view scheme);

// True when the text holds CR, LF or NUL.
bool HasLineBreakOrNul(std::u16string_view text);

// URL escaping on plain text. Encoding keeps A-Z a-z 0-9 and ! ' ( ) * , - . _ | ~,
// writes a blank as "+" and every other character as "%XX" of its bytes: UTF-8 for the
// code pages 0 and 65001 (a surrogate pair as one character, a lone surrogate as U+FFFD),
// the string converter's bytes for any other. *changed (when given) tells whether the
// result differs from the text.
std::u16string UrlEncodeText(std::u16string_view text, unsigned codePage, bool* changed);
// Decoding: "+" is a blank, "%XX" a byte, "%uXXXX" a 16-bit unit, a "%" without two
// characters after it stays. Hex digits are not checked (see the source). Bytes are
// read as UTF-8 for the code pages 0 and 65001, each invalid sequence giving one U+FFFD;
// other code pages go through the string converter. A surrogate left without its
// partner becomes U+FFFD, so the result always encodes and decodes back to itself.
std::u16string UrlDecodeText(std::u16string_view text, unsigned codePage, bool* changed);

}  // namespace velmora

class CInetURL : public CImplements4<IInetURL, CVIDTemplate<GID_IInetURL>, IVelmoraClonable,
                                     CVIDTemplate<GID_IVelmoraClonable>, IVelmoraModule,
                                     CVIDTemplate<GID_IVelmoraModule>, IVelmoraModuleMerit,
                                     CVIDTemplate<GID_IVelmoraModuleMerit>, CVelmoraObject> {
 public:
  CInetURL() = default;

  // IVelmoraURL
  char16_t GetPathDelimiter() override { return u'/'; }
  // 0 (or 1 when the last parameter had an empty name and was skipped); -13 for a null
  // or empty text or a CR, LF or NUL in a network URL; -8 when the text is not a network
  // URL (no "://", a scheme outside the table, an empty authority, user name or host, a
  // port that is not decimal 0..65535). The port and the code page survive a load.
  int LoadFromString(IUString* text) override;
  VUString SaveToString() override;
  VUString GetProtocol() override;
  // The last path segment (also of a folder URL), or null.
  VUString GetName() override;
  // The escaped segments, each after "/" when there is a host, then "/" for a folder.
  VUString GetPath() override;
  // The path list itself (shared), or null.
  VarBaseShort GetPathList() override;
  bool IsFolder() override;
  // Appends the text's segments (split at "/" and "\", empty ones kept); the URL names a
  // folder when the text ends with a separator. -13 for a null or empty text.
  int AddPath(IUString* text) override;
  int AddName(IUString* text) override { return AddPath(text); }
  int RemoveName() override;      // -1 on a folder URL
  int RemoveLastPath() override;  // -1 on a non-folder URL

  // IInetURL
  VUString GetHost() override;
  int GetPort() override;
  VUString GetUsername() override;
  VUString GetPassword() override;
  VUString GetParameter(IUString* name) override;
  VVelmoraEnumerator GetParameterNames() override;
  VUString GetParameters() override;
  unsigned GetParametersCodepage() override;
  VUString GetInetPath() override;
  VUString GetInetParams() override;
  int SetProtocol(IUString* protocol) override;  // -13: empty, or holds ':', CR, LF or NUL
  int SetHost(IUString* host) override;          // -13: holds CR, LF or NUL
  int SetPort(int port) override;                // below -1 is -1; -13 from 65536
  int SetUsername(IUString* user) override;      // -13: empty, or holds ':', '@', CR, LF, NUL
  int SetPassword(IUString* password) override;  // -13: holds ':', '@', CR, LF, NUL
  // -13 for a null name, 1 (nothing stored) for an empty one; a null value is stored as
  // the empty text; a repeated name moves to the end.
  int SetParameter(IUString* name, IUString* value) override;
  int SetParameterAtStart(IUString* name, IUString* value) override;  // -1 for a null argument
  int SetParametersCodepage(unsigned codePage) override;
  int RemoveParameter(IUString* name) override;  // -1 for a null name or without parameters
  VUString UrlEncode(IUString* text) override;
  VUString UrlDecode(IUString* text) override;
  VUString SaveToStringRedacted() override;

  // IVelmoraClonable: a new URL with the same parts (collections copied).
  VVelmoraObject Clone(bool deep) override;

  const char* GetModuleName() override { return "InetURL"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraURL; }
  int GetModuleMerit() override { return 8000; }

 private:
  struct SParameter {
    VUString name;
    VUString value;
  };
  typedef std::list<SParameter> TParameters;

  void ClearParsed();
  int AddPathLocked(std::u16string_view text);
  int SetParameterLocked(IUString* name, IUString* value, bool atStart);
  void RemoveParameterLocked(std::u16string_view name);
  std::u16string PathText();
  std::u16string ParamsText();
  std::u16string Compose(bool withUserInfo);
  unsigned CodePage();

  VUString m_protocol;
  VUString m_user;
  VUString m_password;
  VUString m_host;
  int m_port = -1;
  VSmartArray m_path;  // segments (VUString), created by the first AddPath
  bool m_hasParameters = false;  // names list and bank exist
  TParameters m_parameters;      // in their order
  std::map<std::u16string, TParameters::iterator> m_parameterIndex;
  VUString m_rawQuery;
  bool m_folder = false;
  unsigned m_codePage = 65001;
};
