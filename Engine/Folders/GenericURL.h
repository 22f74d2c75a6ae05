// CGenericURL: the URL module for "scheme://rest" texts whose scheme is not a network one
// (module "GenericURL", IVelmoraURL id 107, merit 5000). The rest is kept as a list of
// segments without any host parsing. An archive member separator "::" ends a segment and
// stays in it, and no "/" is written after it, so "zip://c/x.zip::dir/f" has the
// segments c, x.zip::, dir and f and composes back unchanged.
//
// It refuses (-8) texts without "://", with an empty scheme, and the schemes "http",
// "https", "ftp" and "ftps". No lock: one thread at a time, or its URL manager's lock.
#pragma once

#include "Engine/API/IVelmoraURL.h"
#include "Engine/Common/VelmoraImplements.h"

class CGenericURL
    : public CImplements3<IVelmoraURL, CVIDTemplate<GID_IVelmoraURL>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          IVelmoraModuleMerit, CVIDTemplate<GID_IVelmoraModuleMerit>, CSimpleVelmoraObject> {
 public:
  char16_t GetPathDelimiter() override { return u'/'; }
  // 0; -13 for a null or empty text; -8 for a text this module does not take.
  int LoadFromString(IUString* text) override;
  // protocol "://" GetPath().
  VUString SaveToString() override;
  VUString GetProtocol() override { return m_protocol; }
  VUString GetName() override;  // the last segment, or null
  // The segments joined by "/" (none after a "::"), with a leading "/" when the text had
  // one and a final "/" for a folder; null when that is empty.
  VUString GetPath() override;
  VarBaseShort GetPathList() override { return VarBaseShort(m_path.Object()); }
  bool IsFolder() override { return m_folder; }
  int AddPath(IUString* text) override;  // -13 empty; -1 not a folder; appends one segment
  int AddName(IUString* text) override;  // -13 empty; -11 never loaded; -1 not a folder
  int RemoveName() override;             // -1 for a folder; -11 never loaded
  int RemoveLastPath() override;         // -1 unless a folder

  const char* GetModuleName() override { return "GenericURL"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraURL; }
  int GetModuleMerit() override { return 5000; }

 private:
  VUString m_protocol;
  VSmartArray m_path;
  bool m_folder = false;
  bool m_rooted = false;  // the text after "://" began with a separator
};
