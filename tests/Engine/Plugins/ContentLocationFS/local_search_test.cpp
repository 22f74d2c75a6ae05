// The local search: a synthetic tree searched as `find` sees it (depth, extensions in any
// case, folders ending in ".", black-listed folders in any case, links not followed), the
// result kept for the location's life, cancellation of a large scan, the Linux black
// list from the mount table, and My Videos as the registry makes it.
#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "tests/Engine/Plugins/ContentLocationFS/FSFixture.h"
#include "tests/support/CommandOutput.h"

namespace velmora::test {
namespace {

// A search over the test's own start folders and black list.
class CTreeSearch : public CContentLocationLocalSearch {
 public:
  std::vector<VUString> starts, black;
  std::vector<VUString> GetStartList() override { return starts; }
  std::vector<VUString> GetBlackList() override { return black; }
  std::vector<VUString> GetExtentionList() override {
    std::vector<VUString> list;
    for (const char* e : {"avi", "mkv", "MP4"}) list.push_back(U(e));
    return list;
  }
};

std::vector<std::string> Paths(IVelmoraEnumerator* e) {
  std::vector<std::string> out;
  for (auto& at : All(e)) out.push_back(S(at->GetLocationID()));
  return out;
}

class SearchTest : public DiskTest {
 protected:
  Var<CTreeSearch> Search(const std::vector<std::string>& starts, const std::vector<std::string>& black = {}) {
    Var<CTreeSearch> s(VelmoraNew<CTreeSearch>());
    for (auto& p : starts) s->starts.push_back(U(p));
    for (auto& p : black) s->black.push_back(U(p));
    return s;
  }
};

TEST_F(SearchTest, FindsWhatFindFinds) {
  const std::string r1 = Folder("r1"), r2 = Folder("r2");
  File("r1/Movie.AVI");
  File("r1/clip.m4v");
  File("r1/.hidden.mkv");
  File("r1/notes.txt");
  File("r1/a/one.mkv");
  File("r1/a/b/two.Mp4");
  File("r1/a/b/c/three.avi");     // three folders below the start: found
  File("r1/a/b/c/d/four.avi");    // four below: not
  File("r1/odd./inside.avi");     // a folder ending in "." is never entered
  File("r1/Windows/system.avi");  // black-listed as "WINDOWS"
  File("r1/a/windows/kept.avi");  // the same name elsewhere is not
  File("r2/x/y/z.mkv");
  File("outside/linked.avi");
  Link(root + "/outside", "r1/a/to-outside");  // not followed
  Link(root + "/r1", "r1/a/b/loop");            // never entered
  Link(root + "/outside/linked.avi", "r1/link.avi");
  Var<CTreeSearch> search = Search({r1, r2 + "/"}, {r1 + "/WINDOWS"});
  std::vector<std::string> found = Paths(search->GetSubLocations(nullptr, false, helper));

  // The oracle: find (links not followed, which -type f leaves out), four levels (the start
  // folder is the first), folders ending in "." and the black-listed folder pruned, the
  // extensions in any case.
  std::ostringstream cmd;
  cmd << "find '" << r1 << "' '" << r2 << "/' -maxdepth 4 \\( -type d \\( -name '*.' -o -ipath '" << r1
      << "/windows' \\) -prune \\) -o -type f \\( -iname '*.avi' -o -iname '*.mkv' -o -iname '*.mp4' \\) -print";
  std::set<std::string> expected;
  std::istringstream lines(RunCommand(cmd.str()));
  for (std::string line; std::getline(lines, line);) {
    // find writes r2's files below "r2/" with a doubled slash; the search does not.
    for (size_t at; (at = line.find("//")) != std::string::npos;) line.erase(at, 1);
    expected.insert(line);
  }
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);
  EXPECT_EQ(found.size(), expected.size());  // nothing twice
  EXPECT_TRUE(expected.count(r1 + "/Movie.AVI"));
  EXPECT_TRUE(expected.count(r1 + "/a/b/c/three.avi"));
  EXPECT_FALSE(expected.count(r1 + "/a/b/c/d/four.avi"));
  EXPECT_FALSE(expected.count(r1 + "/clip.m4v"));
  // Breadth first: the start folders' files before those below them.
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), r1 + "/Movie.AVI");
  EXPECT_EQ(found.back(), r1 + "/a/b/c/three.avi");
  // Files are file locations with the file icon.
  for (auto& at : All(search->GetSubLocations(nullptr, false, helper))) EXPECT_EQ(at->GetLocationType(), 5);
}

TEST_F(SearchTest, SecondListingDoesNotSearchAgain) {
  const std::string r = Folder("r");
  File("r/a.avi");
  File("r/sub/b.mkv");
  Var<CTreeSearch> search = Search({r});
  const std::vector<std::string> first = Paths(search->GetSubLocations(nullptr, false, helper));
  Var<CSearcher> searcher = search->GetSearcher();
  ASSERT_TRUE(searcher);
  const int scanned = searcher->FoldersScanned();
  EXPECT_EQ(scanned, 2);
  File("r/c.avi");  // not seen: the result is kept for the location's life
  const std::vector<std::string> second = Paths(search->GetSubLocations(nullptr, false, helper));
  EXPECT_EQ(second, first);
  EXPECT_EQ(searcher->FoldersScanned(), scanned);
  EXPECT_EQ(search->GetSearcher().get(), searcher.get());
  EXPECT_EQ(search->IsValid(), 0);
  VSmartArray chain = search->LoadID(U(r + "/a.avi"), helper);
  ASSERT_TRUE(chain && chain->Count() == 1);
  EXPECT_EQ(VVelmoraContentLocation::Query(chain->GetIndexed(0).get()).get(),
            static_cast<IVelmoraContentLocation*>(search.get()));
}

// A scan of a 100,000-entry tree (801 folders of at most 400 entries) stops before the
// next folder once CancelGetSubLocations is asked while it runs: the stopped search gives
// no result, visits no more folders and is not kept; the next listing searches again.
TEST_F(SearchTest, CancelStopsALargeScan) {
  constexpr int kFolders = 1 + 400 + 400;
  const std::string r = Folder("big");
  RunCommand("/usr/bin/python3 -c \"import os\nfor d in range(400):\n  p = '" + r +
             "/d%03d/e' % d\n  os.makedirs(p)\n  for f in range(250): open(p + '/f%03d.avi' % f, 'w').close()\"");
  // The cancel is asked once the search has begun (a cancel before a listing is not that
  // listing's). A search that ended all the same before the cancel came judges nothing of
  // it and is tried again, so that the verdict does not depend on the machine's pace.
  Var<CTreeSearch> search;
  bool stopped = false;
  for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
    search = Search({r});
    std::atomic<bool> finished{false};
    VVelmoraEnumerator result;
    std::thread scan([&] {
      result = search->GetSubLocations(nullptr, false, helper);
      finished = true;
    });
    Var<CSearcher> running;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished && std::chrono::steady_clock::now() < end) {
      running = search->GetLastSearcher();
      if (running && running->FoldersScanned() > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool endedFirst = finished;
    EXPECT_EQ(search->CancelGetSubLocations(), 0);
    const int atCancel = running ? running->FoldersScanned() : -1;
    scan.join();
    if (!running) running = search->GetLastSearcher();
    ASSERT_TRUE(running) << "the search never began";
    if (result) {
      // It ended before the cancel could stop it (it had begun its last folder): the whole
      // tree, kept. Folders still to go when the cancel came would have been a fault.
      ASSERT_TRUE(endedFirst || atCancel >= kFolders - 1) << "the scan went on past its cancel at " << atCancel;
      EXPECT_EQ(running->FoldersScanned(), kFolders);
      EXPECT_EQ(search->GetSearcher().get(), running.get());
      continue;
    }
    stopped = true;
    // Stopped at the folder it was in (a folder it had begun by then is the most it took).
    EXPECT_GE(atCancel, 1);
    EXPECT_LE(running->FoldersScanned(), atCancel + 1);
    EXPECT_LT(running->FoldersScanned(), kFolders);
    EXPECT_LT(running->Found().size(), 100000u);
    EXPECT_FALSE(search->GetSearcher()) << "a stopped search is not kept";
  }
  ASSERT_TRUE(stopped) << "every search ended before its cancel";
  // The next listing searches the whole tree.
  VVelmoraEnumerator all = search->GetSubLocations(nullptr, false, helper);
  ASSERT_TRUE(all);
  int n = 0;
  while (all->Next()) ++n;
  EXPECT_EQ(n, 100000);
  ASSERT_TRUE(search->GetSearcher());
  EXPECT_EQ(search->GetSearcher()->FoldersScanned(), kFolders);
}

TEST(SearchBlackList, MountTable) {
  const std::string table =
      "/dev/sda1 / ext4 rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "server:/export /mnt/nfs nfs4 rw 0 0\n"
      "//host/share /mnt/my\\040share cifs rw 0 0\n"
      "user@host: /home/u/remote fuse.sshfs rw 0 0\n"
      "/dev/sdb1 /media/usb vfat rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "broken line\n";
  EXPECT_EQ(VelmoraSearchBlackMounts(table),
            (std::vector<std::string>{"/proc", "/mnt/nfs", "/mnt/my share", "/home/u/remote", "/sys"}));
}

TEST_F(SearchTest, MyVideosAsTheRegistryMakesIt) {
  VVelmoraContentLocation made(VelmoraCreate, 3);
  ASSERT_TRUE(made);
  using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
  EXPECT_STREQ(VModule::Query(made.Object())->GetModuleName(), "ContentLocationVideoFiles");
  EXPECT_EQ(U16ToUtf8ForPrint(made->GetLocationTypeID()), "myvideos");
  EXPECT_EQ(S(made->GetLocationID()), "myvideos");
  EXPECT_EQ(S(made->GetLocationName()), "MyVideos");
  EXPECT_EQ(S(made->GetLocationCaption()), "MyVideosCaption");
  EXPECT_EQ(made->GetLocationType(), 4);
  EXPECT_EQ(made->GetCAPS(), 0x04);
  EXPECT_EQ(made->IsValid(), 0);
  helper->ClearCalls();
  made->GetLogo(helper);
  EXPECT_EQ(helper->Calls(), std::vector<std::string>{"GetIcon 7"});
  auto* videos = static_cast<CContentLocationVideoFiles*>(made.get());
  std::vector<std::string> extensions;
  for (auto& e : videos->GetExtentionList()) extensions.push_back(S(e));
  EXPECT_EQ(extensions, (std::vector<std::string>{"avi", "asf", "wmv", "ogm", "3gp", "mov", "mp4", "mkv", "mpg",
                                                  "m2v", "vob", "ifo", "dvd", "xfl"}));
  EXPECT_EQ(videos->GetMaxDeep(), 4);
  // On Linux the drives are "/" and the real mounts; the black list keeps the other
  // platforms' entries (matching nothing here) and adds the system and network folders.
  std::vector<std::string> starts;
  for (auto& s : videos->GetStartList()) starts.push_back(S(s));
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.front(), "/");
  std::vector<std::string> black;
  for (auto& b : videos->GetBlackList()) black.push_back(b ? S(b) : "(null)");
  ASSERT_GE(black.size(), 8u);
  EXPECT_EQ(black[2], "D:\\Windows\\");
  EXPECT_EQ(black[3], "D:\\Program files\\");
  for (const char* f : {"/proc/", "/sys/", "/dev/", "/run/"})
    EXPECT_NE(std::find(black.begin(), black.end(), f), black.end()) << f;
}

}  // namespace
}  // namespace velmora::test
