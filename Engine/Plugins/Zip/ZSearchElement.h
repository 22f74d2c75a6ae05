// CZSearchElement: one entry of an archive listing (IFolderSearchElement, id 103), and
// ListArchive, the flat listing the zip file system and the extractor both give.
//
// An element is immutable after construction; any thread may read it.
#pragma once

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/Plugins/Zip/ZArcContext.h"

namespace velmora {
// What a listing answers for every member: read and execute for everyone (octal 0555).
inline constexpr uint32_t kZipListingAttributes = 0555;
}  // namespace velmora

class CZSearchElement
    : public CImplements1<IFolderSearchElement, CVIDTemplate<GID_IFolderSearchElement>, CSimpleVelmoraObject> {
 public:
  CZSearchElement(VUString path, int32_t type, int64_t size) : m_path(std::move(path)), m_type(type), m_size(size) {}

  VUString GetFullPath() override { return m_path; }
  int32_t GetFileType() override { return m_type; }
  uint32_t GetFileAttributes() override { return velmora::kZipListingAttributes; }
  int64_t GetFileSize() override { return m_size; }

 private:
  VUString m_path;
  int32_t m_type;
  int64_t m_size;
};

// Every entry of the archive whose name (converted from the default code page) begins
// with prefix (null or empty: every entry), in directory order, deeper levels and the
// folder entry itself included. The full path of an element is head + "::" + name, or
// the name alone when head is null. An IVelmoraSimpleEnumerator (697) over
// IFolderSearchElement objects, or null. Names that are not valid text in the default
// code page are left out (no path could name them).
VarBaseShort ListArchive(CZArcContext* archive, IUString* prefix, IUString* head);
