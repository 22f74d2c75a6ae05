// The file-system locations: CContentLocationFS is one folder (type 4) or file (type 5)
// of the local disk; a folder lists its entries through CContentLocationFSEnumerator as
// further CContentLocationFS objects, lazily and in the order the folder scan yields
// them. A file prepares its thumbnail, duration and size through the per-file
// information cache and the helper's thumbnail generator (Preload). CContentLocationSlash
// (module "ContentLocationSlash", 378 index 2) is the device root "/", whose sub-folders
// that are drives get the drive icon.
//
// Locks: type, id, name, format and caption never change after construction and are
// read without a lock; logo, duration, size and the cancel flag are read and written
// under the location's own lock (m_mutex of the base), because preparation runs on a
// thumbnail loader thread while the browser reads them. The thumbnail generator is
// called without that lock so CancelPreload reaches it.
#pragma once

#include <string>
#include <string_view>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/Plugins/ContentLocation/ContentLocation.h"

// The helper's icon kinds as the disk locations name them.
inline constexpr ELocationHelperIcon eIconFolder = eIconCatalogFolder;
inline constexpr ELocationHelperIcon eIconFile = eIconDefaultLogo;

// Location types of the disk.
inline constexpr int kLocationTypeNone = 0;
inline constexpr int kLocationTypeFolder = 4;
inline constexpr int kLocationTypeFile = 5;

// A cached entry lives this long after preparation (30 days).
inline constexpr int kPreparedInfoLifetime = 2592000;

class CContentLocationFS : public CContentLocation {
 public:
  // The "MyDevice" folder without a path (a base for the device root and the searches).
  CContentLocationFS();
  // A folder (isFolder: the path as it is) or whatever the URL parser makes of the path;
  // the helper is asked for the icon only.
  CContentLocationFS(IUString* path, bool isFolder, IVelmoraContentLocationHelper* helper,
                     ELocationHelperIcon folderIcon, IUString* caption);

  const char16_t* GetLocationTypeID() override { return u"filesystem"; }
  VUString GetFullURL() override { return m_id; }
  VUString GetLocationID() override { return m_id; }
  VUString GetLocationName() override { return m_name; }
  VUString GetLocationFormat() override { return m_format; }
  VUString GetLocationCaption() override { return m_caption; }
  int64_t GetLocationDuration() override;
  int64_t GetLocationSize() override;
  int GetLocationType() override { return m_type; }
  VUString GetText() override;
  int GetBlog(VSmartArray* titles, VSmartArray* texts) override;
  VVelmoraImage GetThumbnail(IVelmoraContentLocationHelper* helper) override { return GetLogo(helper); }
  VVelmoraImage GetLogo(IVelmoraContentLocationHelper* helper) override;
  VVelmoraImage GetCombiLogo(IVelmoraContentLocationHelper* helper) override { return GetLogo(helper); }
  EContentLocationGeneration TranslateGeneration(int generation) override;
  // step 0 takes what the cache holds; step 1 also generates what is missing. Always 1;
  // *done (when given) tells whether the pass changed nothing.
  int Preload(int step, bool* done, IVelmoraContentLocationHelper* helper) override;
  int CancelPreload(IVelmoraContentLocationHelper* helper) override;
  int GetCAPS() override;
  int IsValid() override;
  VFolderNotificator GetNotificator() override;
  VVelmoraEnumerator GetSubLocations(IUString* mask, bool useCache, IVelmoraContentLocationHelper* helper) override;
  VSmartArray LoadID(IUString* path, IVelmoraContentLocationHelper* helper) override;
  const char* GetModuleName() override { return "ContentLocationFS"; }

  // The mask for the folder scan; whether a path is still inside the tree; the icon of a
  // sub-folder.
  virtual VUString CleanMask(IUString* mask);
  virtual bool CheckRoot(IUString* path);
  virtual ELocationHelperIcon GetFolderIconType(IUString* path);

  bool HasURLParser() const { return bool(m_url); }

 protected:
  void SetName(IUString* name) { m_name = name; }
  void SetCaption(IUString* caption) { m_caption = caption; }
  void SetID(IUString* id) { m_id = id; }
  IFileSystem* FileSystem() { return m_fs.get(); }

 private:
  VURLManager m_url;
  VUString m_id;
  int m_type = kLocationTypeNone;
  VUString m_name;
  VUString m_format;
  VVelmoraImage m_logo;
  VVelmoraPicture m_framedFrom;  // the thumbnail the logo was made from
  VUString m_caption;
  int64_t m_duration = -1;
  int64_t m_size = -1;
  bool m_cancel = false;
  VFileSystem m_fs;
};

// The entries of one folder scan as locations. Hidden entries (names beginning with "."),
// "." and "..", paths the URL parser refuses and files whose names the mask does not take
// (VelmoraMaskTakes) are passed over; folders, and links to folders, are always listed and
// get a trailing "/". Prev and Reset answer -1.
class CContentLocationFSEnumerator
    : public CImplements1<IVelmoraEnumerator, CVIDTemplate<GID_IVelmoraEnumerator>, CVelmoraObject> {
 public:
  CContentLocationFSEnumerator(CContentLocationFS* owner, IVelmoraFolderEnumerator* scan,
                               IVelmoraContentLocationHelper* helper, IUString* mask = nullptr);
  PVelmoraObject GetCurrent() override;
  int Next() override;
  int Prev() override { return -1; }
  int Reset() override { return -1; }

 private:
  Var<IVelmoraFolderEnumerator, CVIDTemplate<GID_IVelmoraFolderEnumerator>> m_scan;
  VVelmoraContentLocation m_current;
  VVelmoraContentLocationHelper m_helper;
  Var<CContentLocationFS> m_owner;
  std::u16string m_mask;
};

// Whether a listing's mask takes a file name: patterns with "*" (any run) and "?" (any one
// character), several joined by ";", letter case ignored. No mask, an empty one, "*" and
// "*.*" take every name (with or without a ".").
bool VelmoraMaskTakes(std::u16string_view mask, std::u16string_view name);

// A scan of the folder's own entries. The file system's ScanFolder walks the whole tree
// below a folder; a listing and each step of a search want one level only.
Var<IVelmoraFolderEnumerator, CVIDTemplate<GID_IVelmoraFolderEnumerator>> VelmoraScanOwnEntries(IUString* folder);

// Whether the path names a folder, following symbolic links (a chain of at most a few).
bool VelmoraIsFolderFollowingLinks(IFileSystem* fs, IUString* path, int32_t type);

// The device root "/": its drives (from the file system's GetDrives, refreshed at every
// listing) get the drive icon, other sub-folders the folder icon.
class CContentLocationSlash : public CContentLocationFS {
 public:
  CContentLocationSlash();
  ELocationHelperIcon GetFolderIconType(IUString* path) override;
  VVelmoraEnumerator GetSubLocations(IUString* mask, bool useCache, IVelmoraContentLocationHelper* helper) override;
  const char* GetModuleName() override { return "ContentLocationSlash"; }

  // Replaces the drive list as a listing would (tests).
  void SetDrives(ISmartArray* drives);

 private:
  VSmartArray m_drives;
};
