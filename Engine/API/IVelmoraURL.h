// The URL interfaces: IVelmoraURL (id 107), which every URL module implements; the
// network URL IInetURL (157, module "InetURL"); the URL manager IURLManager (106), which
// parses any text naming a resource by trying the URL modules of id 107 in registry
// order; and the file-name extension parser IExtensionParser (104).
//
// Registered URL modules, in the order the manager tries them: "InetURL" (the network
// schemes: http, httpu, rtsp, xttp, ...), "GenericURL" (any other "scheme://" text, with
// archive members "a.zip::b" kept inside segments) and "VelmoraURLLinux" (any other
// non-empty text, as a local path). A module answers -8 from LoadFromString for a text
// that is not of its kind, which passes the text on to the next module.
//
// Strings are 16-bit engine text; results are new references, null for "none".
// Threads: the network URL and the manager lock every operation with their own
// recursive lock, so one object may be shared; the generic and local-path URLs serve
// one thread at a time (or their manager's lock). The extension parser keeps no state.
#pragma once

#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraString.h"

namespace velmora {

// Result codes of the URL modules.
inline constexpr int kUrlOK = 0;
inline constexpr int kUrlSkipped = 1;        // SetParameter with an empty name: nothing stored
inline constexpr int kUrlFailed = -1;        // wrong folder state, no parameters, nothing loaded
inline constexpr int kUrlNotThisKind = -8;   // the text is not a URL of this module's kind
inline constexpr int kUrlNoPath = -11;       // a path edit on a URL that never loaded
inline constexpr int kUrlBadArgument = -13;  // null or empty text, forbidden character, bad port

}  // namespace velmora

// A URL of any kind. Elements of the path list are folder names, then the file name; an
// archive element ends with "::".
class IVelmoraURL : public CInherits0 {
 public:
  virtual char16_t GetPathDelimiter() = 0;
  // 0 or more on success, -8 when the text is not a URL of this module's kind, another
  // negative code on failure.
  virtual int LoadFromString(IUString* path) = 0;
  virtual VUString SaveToString() = 0;
  virtual VUString GetProtocol() = 0;
  virtual VUString GetName() = 0;
  virtual VUString GetPath() = 0;
  virtual VarBaseShort GetPathList() = 0;
  virtual bool IsFolder() = 0;
  virtual int AddPath(IUString* folder) = 0;
  virtual int AddName(IUString* name) = 0;
  virtual int RemoveName() = 0;
  virtual int RemoveLastPath() = 0;
};
typedef Var<IVelmoraURL, CVIDTemplate<GID_IVelmoraURL>> VVelmoraURL;

// A network URL: scheme "://" [user [":" password] "@"] host [":" port] [path]
// ["?" parameters]. Path segments and parameters are kept decoded and written escaped
// (UrlEncode); user name, password and host are written as they are. Parameters keep
// their order; a repeated name moves to the end with its new value.
class IInetURL : public CInherits1<IVelmoraURL, CVIDTemplate<GID_IVelmoraURL>> {
 public:
  virtual VUString GetHost() = 0;
  virtual int GetPort() = 0;  // -1 when none is set
  virtual VUString GetUsername() = 0;
  virtual VUString GetPassword() = 0;
  virtual VUString GetParameter(IUString* name) = 0;
  // An enumerator over a copy of the parameter names in order, or null.
  virtual VVelmoraEnumerator GetParameterNames() = 0;
  // The text after "?" as the last load found it (later edits do not change it).
  virtual VUString GetParameters() = 0;
  virtual unsigned GetParametersCodepage() = 0;
  // GetPath() followed by GetInetParams().
  virtual VUString GetInetPath() = 0;
  // "?name=value&..." escaped, or the empty text when there are no parameters.
  virtual VUString GetInetParams() = 0;
  virtual int SetProtocol(IUString* protocol) = 0;
  virtual int SetHost(IUString* host) = 0;
  virtual int SetPort(int port) = 0;
  virtual int SetUsername(IUString* user) = 0;
  virtual int SetPassword(IUString* password) = 0;
  virtual int SetParameter(IUString* name, IUString* value) = 0;
  virtual int SetParameterAtStart(IUString* name, IUString* value) = 0;
  virtual int SetParametersCodepage(unsigned codePage) = 0;
  virtual int RemoveParameter(IUString* name) = 0;
  // "%XX" escaping with "+" for a blank; non-ASCII text as bytes of the code page. A text
  // with nothing to escape comes back as the same object.
  virtual VUString UrlEncode(IUString* text) = 0;
  virtual VUString UrlDecode(IUString* text) = 0;
  // SaveToString without the user name and password: the form for log lines and for
  // keys that are stored (settings, caches).
  virtual VUString SaveToStringRedacted() = 0;
};
typedef Var<IInetURL, CVIDTemplate<GID_IInetURL>> VInetURL;

// Parses any text by the registered URL modules and answers every IVelmoraURL question
// through the module that took it.
class IURLManager : public CInherits1<IVelmoraURL, CVIDTemplate<GID_IVelmoraURL>> {
 public:
  // The module that took the last text (query it for IInetURL), or null.
  virtual VVelmoraURL GetURL() = 0;
  // The folder that holds the named object (the last folder of a folder URL), or null.
  virtual VUString GetLastFolder() = 0;
  // The path up to and including its last delimiter; null for a folder URL.
  virtual VUString GetPathWithoutName() = 0;
  // SaveToString without any user name or password, for logs and stored keys.
  virtual VUString SaveToStringRedacted() = 0;
};
typedef Var<IURLManager, CVIDTemplate<GID_IURLManager>> VURLManager;

// Splits a file name into face and extension. Works on the text alone; letter case is
// kept.
class IExtensionParser : public CInherits0 {
 public:
  // The text after the last "." (cut at a "?" that follows it); empty without a "."; null
  // for a null name.
  virtual VUString GetExtension(IUString* name) = 0;
  // The text before the last "."; the whole name without one; null for a null name.
  virtual VUString GetFace(IUString* name) = 0;
  // face "." extension; null when either is null.
  virtual VUString GetFileName(IUString* face, IUString* extension) = 0;
};
typedef Var<IExtensionParser, CVIDTemplate<GID_IExtensionParser>> VExtensionParser;
