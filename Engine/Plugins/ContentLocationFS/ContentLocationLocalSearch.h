// The local search locations: CContentLocationLocalSearch lists every file with a wanted
// extension found by a breadth-first search over start folders (the drives) down to a
// depth (4: the start folder is 1), minus black-listed folders; CContentLocationVideoFiles
// (module "ContentLocationVideoFiles", 378 index 3) is "My Videos", the search for video
// files on every drive.
//
// CSearcher does the search. Extension and black-list matching ignore case; folders whose
// name ends in "." are never entered; symbolic links are not followed (a link to a folder
// could lead back up the tree); a folder reached twice (a mount point is also a drive of
// its own) is scanned once, at its first and shallowest arrival. On Linux the black list
// adds /proc, /sys, /dev, /run and the mount points of network and pseudo file systems;
// the other platforms' system folders stay in it and match nothing here.
//
// The search runs on the thread that first asks for the sub-locations and is kept for the
// location's life; CancelGetSubLocations (any thread) stops a running search before its
// next folder (or within a few hundred entries of a large one), and a stopped search is
// not kept: the next listing searches again.
#pragma once

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "Engine/Plugins/ContentLocationFS/ContentLocationFS.h"

// The mount points of network and pseudo file systems in a /proc/self/mounts table.
std::vector<std::string> VelmoraSearchBlackMounts(const std::string& mountsTable);

class CSearcher : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CVelmoraObject> {
 public:
  CSearcher(const std::vector<VUString>& starts, const std::vector<VUString>& blackList,
            const std::vector<VUString>& extensions, int maxDepth);
  // Runs the whole search; false when it was stopped by the flag.
  bool Run(const std::atomic<bool>* stop);
  // The found paths, in the order found.
  std::vector<VUString> Found();
  // Folders whose scan was asked for.
  int FoldersScanned();

 private:
  struct SItem {
    VUString path;  // ends with "/"
    int depth;      // a start folder is 1
  };
  void AddFolder(IUString* path, int depth);
  void AddFile(IUString* path);
  static std::u16string Lower(std::u16string_view s);

  VFileSystem m_fs;
  VExtensionParser m_extensions;
  std::set<std::u16string> m_blackList;
  std::set<std::u16string> m_wanted;
  std::set<std::u16string> m_queued;
  std::vector<SItem> m_queue;
  size_t m_head = 0;
  std::vector<VUString> m_found;
  int m_maxDepth;
  int m_scanned = 0;
};

class CContentLocationLocalSearch : public CContentLocationFS {
 public:
  CContentLocationLocalSearch() = default;

  int IsValid() override { return 0; }
  VVelmoraEnumerator GetSubLocations(IUString* mask, bool useCache, IVelmoraContentLocationHelper* helper) override;
  int CancelGetSubLocations() override;
  VSmartArray LoadID(IUString* path, IVelmoraContentLocationHelper* helper) override;
  const char* GetModuleName() override { return "ContentLocationLocalSearch"; }

  // The drives, except "A:\" and "B:\" (any case).
  virtual std::vector<VUString> GetStartList();
  virtual std::vector<VUString> GetBlackList();
  virtual std::vector<VUString> GetExtentionList() { return {}; }
  virtual int GetMaxDeep() { return 4; }

  // The searcher, once a search completed (tests read its counters).
  Var<CSearcher> GetSearcher();
  // The searcher of the search running now or run last, completed or stopped (tests
  // follow a running search by its counters).
  Var<CSearcher> GetLastSearcher();

 private:
  Var<CSearcher> m_searcher;
  Var<CSearcher> m_last;
  std::atomic<bool> m_stop{false};
};

class CContentLocationVideoFiles : public CContentLocationLocalSearch {
 public:
  CContentLocationVideoFiles();
  const char16_t* GetLocationTypeID() override { return u"myvideos"; }
  VUString GetLocationID() override;
  VVelmoraImage GetLogo(IVelmoraContentLocationHelper* helper) override;
  std::vector<VUString> GetExtentionList() override;
  const char* GetModuleName() override { return "ContentLocationVideoFiles"; }
};
