// CVelmoraURLLinux: the URL object for local POSIX paths (module "VelmoraURLLinux",
// IVelmoraURL id 107, merit 1000). A path is a list of elements (folder names, then
// the file name) and a flag saying whether it names a folder. Relative paths are
// completed from the current directory, with "." and ".." resolved; absolute paths
// keep "." and ".." as ordinary elements. An archive member is written
// "songs.zip::track.mp3"; the list keeps "songs.zip::" as an element of its own.
//
// CLocalPath is the same logic without the engine object, for code that only needs
// to normalise a path. Only AddPath locks; each user creates its own URL object.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {

class CLocalPath {
 public:
  // Replaces the whole path. 0, or -13 for an empty text.
  int Load(std::u16string_view path);
  std::u16string Save() const;
  bool IsFolder() const { return m_folder; }
  const std::vector<std::u16string>& Elements() const { return m_elements; }
  // Appends a folder path's elements; the result names a folder.
  void AddPath(std::u16string_view folder);
  int AddName(std::u16string_view name);  // -1 unless this names a folder
  int RemoveName();                       // -1 for a folder
  int RemoveLastPath();                   // -1 unless this names a folder with elements
  // The current directory, as read for relative paths (UTF-16).
  static std::u16string CurrentDirectory();

 private:
  void AddPathInternal(std::u16string_view text);
  void AddElement(std::u16string_view piece);

  std::vector<std::u16string> m_elements;
  bool m_folder = false;
};

// Names on disk are bytes, most often but not always UTF-8. PathFromUtf8 decodes UTF-8
// and turns each byte it cannot decode into the lone surrogate U+DC80..U+DCFF (U+DC00 +
// the byte); PathToUtf8 turns those back into their bytes, so every name read from the
// system names the same file when it is given back. PathToUtf8 fails (false) for any
// other lone surrogate.
bool PathToUtf8(std::u16string_view path, std::string* out);
std::u16string PathFromUtf8(std::string_view utf8);

}  // namespace velmora

class CVelmoraURLLinux
    : public CImplements3<IVelmoraURL, CVIDTemplate<GID_IVelmoraURL>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          IVelmoraModuleMerit, CVIDTemplate<GID_IVelmoraModuleMerit>, CVelmoraObject> {
 public:
  char16_t GetPathDelimiter() override { return u'/'; }
  int LoadFromString(IUString* path) override;
  VUString SaveToString() override;
  VUString GetProtocol() override { return VUString(); }
  VUString GetName() override;
  VUString GetPath() override { return SaveToString(); }
  VarBaseShort GetPathList() override;
  bool IsFolder() override { return m_path.IsFolder(); }
  int AddPath(IUString* folder) override;
  int AddName(IUString* name) override;
  int RemoveName() override { return m_path.RemoveName(); }
  int RemoveLastPath() override;
  const char* GetModuleName() override { return "VelmoraURLLinux"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraURL; }
  int GetModuleMerit() override { return 1000; }

 private:
  velmora::CLocalPath m_path;
  bool m_loaded = false;  // a path was set (GetPathList answers null before)
};
