// The disk locations: what a folder or file location is made of, a folder's listing of a
// real tree (hidden names, links, loops), LoadID's chain, the device root's drive icons,
// the folder notificator against inotifywait, and thumbnail preparation of real clips.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "Engine/Velmora2Mobile/Locations/VelmoraThumbGenerator.h"
#include "tests/Engine/Plugins/ContentLocationFS/FSFixture.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"

namespace velmora::test {
namespace {

struct SMadeRow {
  const char* path;
  bool folder;
  int type;
  const char* id;
  const char* name;
  int caps;
  const char* icon;  // the helper call that made the logo
};

TEST_F(DiskTest, WhatALocationIsMadeOf) {
  const SMadeRow rows[] = {
      {"/music/", true, 4, "/music/", "/music", 0x04, "GetIcon 6"},
      {"/", true, 4, "/", "/", 0x04, "GetIcon 6"},
      {"/x/y/", false, 4, "/x/y/", "y", 0x04, "GetIcon 6"},
      {"/x/Movie.AVI", false, 5, "/x/Movie.AVI", "Movie", 0xD3, "GetIcon 7"},
      {"/x/archive.tar.gz", false, 5, "/x/archive.tar.gz", "archive.tar", 0xD3, "GetIcon 7"},
  };
  for (const SMadeRow& row : rows) {
    SCOPED_TRACE(row.path);
    helper->ClearCalls();
    Var<CContentLocationFS> at = Location(row.path, row.folder);
    EXPECT_EQ(at->GetLocationType(), row.type);
    EXPECT_EQ(S(at->GetLocationID()), row.id);
    EXPECT_EQ(S(at->GetFullURL()), row.id);
    EXPECT_EQ(S(at->GetLocationName()), row.name);
    EXPECT_EQ(at->GetCAPS(), row.caps);
    EXPECT_EQ(at->GetLocationDuration(), -1);
    EXPECT_EQ(at->GetLocationSize(), -1);
    EXPECT_STREQ(reinterpret_cast<const char*>(u8"filesystem"), U16ToUtf8ForPrint(at->GetLocationTypeID()).c_str());
    const std::vector<std::string> calls = helper->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), row.icon), calls.end());
  }
  // A path the URL parser refuses: nothing is set.
  Var<CContentLocationFS> none = Location("");
  EXPECT_EQ(none->GetLocationType(), 0);
  EXPECT_EQ(none->GetCAPS(), 0);
  EXPECT_EQ(none->IsValid(), -1);
  EXPECT_FALSE(none->GetSubLocations(nullptr, false, helper));
  // The default location: "MyDevice", the device icon.
  Var<CContentLocationFS> device(VelmoraNew<CContentLocationFS>());
  EXPECT_EQ(S(device->GetLocationName()), "MyDevice");
  EXPECT_EQ(device->GetLocationType(), 4);
  EXPECT_EQ(device->IsValid(), 0);
  helper->ClearCalls();
  device->GetLogo(helper);
  EXPECT_EQ(helper->Calls(), std::vector<std::string>{"GetIcon 4"});
  EXPECT_EQ(S(device->GetText()), "");
  VSmartArray a, b;
  EXPECT_EQ(device->GetBlog(&a, &b), 0);
  EXPECT_TRUE(a && b && a->Count() == 0 && b->Count() == 0);
  EXPECT_EQ(device->TranslateGeneration(0), eGenerationStoredPictures);
  EXPECT_EQ(device->TranslateGeneration(1), eGenerationThumbnail);
  EXPECT_EQ(device->TranslateGeneration(2), eGenerationNothing);
  EXPECT_EQ(device->TranslateGeneration(kGenerationDone), eGenerationNothing);
}

TEST_F(DiskTest, ValidityFollowsTheDisk) {
  const std::string file = File("a/clip.mkv");
  EXPECT_EQ(Location(root + "/a/", true)->IsValid(), 0);
  EXPECT_EQ(Location(root + "/missing/", true)->IsValid(), 1);
  EXPECT_EQ(Location(file)->IsValid(), 0);
  EXPECT_EQ(Location(root + "/a/gone.mkv")->IsValid(), 1);
}

// A folder lists its entries as the disk has them: no "." or "..", no hidden names; a
// link to a folder is a folder (trailing "/"), a link to a file a file; a link that loops
// or dangles is listed without being followed into.
TEST_F(DiskTest, ListingOfARealFolder) {
  File("list/Movie.AVI");
  File("list/notes.txt");
  File("list/backup~");
  File("list/.hidden.mkv");
  Folder("list/.cache");
  Folder("list/sub");
  Folder("elsewhere/deep");
  Link(root + "/elsewhere", "list/to-folder");
  Link("../list/Movie.AVI", "list/to-file.avi");
  Link(root + "/list", "list/loop");
  Link(root + "/nothing", "list/dangling");
  Var<CContentLocationFS> list = Location(root + "/list/", true);
  VVelmoraEnumerator e = list->GetSubLocations(nullptr, false, helper);
  ASSERT_TRUE(e);
  std::map<std::string, std::pair<int, std::string>> seen;  // id -> type, name
  for (auto& at : All(e)) seen[S(at->GetLocationID())] = {at->GetLocationType(), S(at->GetLocationName())};
  const std::string d = root + "/list/";
  const std::map<std::string, std::pair<int, std::string>> expected = {
      {d + "Movie.AVI", {5, "Movie"}},     {d + "notes.txt", {5, "notes"}},
      {d + "backup~", {5, "backup~"}},     {d + "sub/", {4, "sub"}},
      {d + "to-folder/", {4, "to-folder"}}, {d + "to-file.avi", {5, "to-file"}},
      {d + "loop/", {4, "loop"}},           {d + "dangling", {5, "dangling"}},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(e->Prev(), -1);
  EXPECT_EQ(e->Reset(), -1);
  EXPECT_FALSE(e->GetCurrent());
  // An unreadable (here: missing) folder lists nothing.
  VVelmoraEnumerator none = Location(root + "/missing/", true)->GetSubLocations(nullptr, false, helper);
  EXPECT_TRUE(All(none).empty());
}

// A listing's mask picks files by name (letter case ignored); folders are always listed,
// so that the tree can still be walked. The masks the browsers give ("*", "*.*") list
// every file, names without a "." too.
TEST_F(DiskTest, ListingKeepsTheFilesItsMaskTakes) {
  File("masked/Movie.AVI");
  File("masked/clip.mp4");
  File("masked/README");
  File("masked/a.b.mkv");
  Folder("masked/sub.d");
  const struct {
    const char* mask;
    std::set<std::string> names;
  } rows[] = {
      {nullptr, {"Movie.AVI", "clip.mp4", "README", "a.b.mkv", "sub.d/"}},
      {"*", {"Movie.AVI", "clip.mp4", "README", "a.b.mkv", "sub.d/"}},
      {"*.*", {"Movie.AVI", "clip.mp4", "README", "a.b.mkv", "sub.d/"}},
      {"*.avi", {"Movie.AVI", "sub.d/"}},
      {"*.mp4;*.MKV", {"clip.mp4", "a.b.mkv", "sub.d/"}},
      {"?????.*", {"Movie.AVI", "sub.d/"}},
      {"*.ts", {"sub.d/"}},
  };
  const std::string d = root + "/masked/";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mask ? row.mask : "no mask");
    std::set<std::string> names;
    for (auto& at : All(Location(d, true)->GetSubLocations(row.mask ? U(row.mask).get() : nullptr, false, helper)))
      names.insert(S(at->GetLocationID()).substr(d.size()));
    EXPECT_EQ(names, row.names);
  }
}

TEST_F(DiskTest, LoadIDChainsTheFoldersDown) {
  VVelmoraContentLocation slash(VelmoraCreate, 2);
  ASSERT_TRUE(slash);
  VSmartArray chain = slash->LoadID(U("/a/b/c.avi"), helper);
  ASSERT_TRUE(chain);
  std::vector<std::string> ids;
  for (int i = 0; i < chain->Count(); ++i)
    ids.push_back(S(VVelmoraContentLocation::Query(chain->GetIndexed(i).get())->GetLocationID()));
  EXPECT_EQ(ids, (std::vector<std::string>{"/", "/a/", "/a/b/", "/a/b/c.avi"}));
  EXPECT_EQ(VVelmoraContentLocation::Query(chain->GetIndexed(0).get()).get(), slash.get());
  EXPECT_EQ(VVelmoraContentLocation::Query(chain->GetIndexed(3).get())->GetLocationType(), 5);
  EXPECT_EQ(VVelmoraContentLocation::Query(chain->GetIndexed(2).get())->GetLocationType(), 4);
}

TEST_F(DiskTest, DeviceRootGivesDrivesTheDriveIcon) {
  VVelmoraContentLocation made(VelmoraCreate, 2);
  ASSERT_TRUE(made);
  using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
  EXPECT_STREQ(VModule::Query(made.Object())->GetModuleName(), "ContentLocationSlash");
  EXPECT_EQ(S(made->GetLocationID()), "/");
  EXPECT_EQ(S(made->GetLocationCaption()), "MyDeviceCaption");
  auto* slash = static_cast<CContentLocationSlash*>(made.get());
  VSmartArray drives(VelmoraCreate);
  drives->Add(U("/mnt/disk/").Object());
  drives->Add(U("/media/usb").Object());
  slash->SetDrives(drives);
  for (auto [path, icon] : std::vector<std::pair<const char*, ELocationHelperIcon>>{
           {"/mnt/disk", eIconDrive}, {"/mnt/disk/", eIconDrive}, {"/media/usb/", eIconDrive},
           {"/media/usb", eIconDrive}, {"/mnt/", eIconFolder}, {"/MNT/DISK", eIconFolder}})
    EXPECT_EQ(slash->GetFolderIconType(U(path)), icon) << path;
  // Listing "/" asks the real drives: every drive directly below "/" gets the drive icon.
  VFileSystem fs(VelmoraCreate);
  VSmartArray real = VSmartArray::Query(fs->GetDrives().get());
  int topDrives = 0;
  for (int i = 0; real && i < real->Count(); ++i) {
    const std::string d = S(VUString::Query(real->GetIndexed(i).get()));
    if (d.size() > 1 && d.find('/', 1) == std::string::npos && std::filesystem::is_directory(d)) ++topDrives;
  }
  helper->ClearCalls();
  All(made->GetSubLocations(nullptr, false, helper));
  const auto calls = helper->Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetIcon 3"), topDrives);
}

// What the folder's notificator reports equals what inotifywait sees for the same
// creation, deletion and rename.
TEST_F(DiskTest, NotificatorSeesWhatInotifywaitSees) {
  const std::string folder = Folder("watched");
  File("watched/old.avi");
  Var<CContentLocationFS> at = Location(folder + "/", true);
  VFolderNotificator ours = at->GetNotificator();
  ASSERT_TRUE(ours);
  EXPECT_FALSE(Location(folder + "/old.avi")->GetNotificator());
  const std::string log = m_scratch.file("inotify.log");
  const std::string pidFile = m_scratch.file("inotify.pid");
  const std::string said = m_scratch.file("inotify.err");
  RunCommand("(inotifywait -m -e create -e delete -e moved_from -e moved_to --format '%w%f' '" + folder + "' > '" +
             log + "' 2> '" + said + "' & echo $! > '" + pidFile + "')");
  // Waited for by what inotifywait says, however late a busy machine runs it (a minute at
  // most): its watch is set, then it has written the five changes.
  auto waitFor = [](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  waitFor([&] { return ReadFileBytes(said).find("Watches established.") != std::string::npos; });
  File("watched/new.mkv");
  std::filesystem::remove(folder + "/old.avi");
  std::filesystem::rename(folder + "/new.mkv", folder + "/renamed.mkv");
  Folder("watched/sub");
  auto lineCount = [&] {
    const std::string text = ReadFileBytes(log);
    return std::count(text.begin(), text.end(), '\n');
  };
  waitFor([&] { return lineCount() >= 5; });
  RunCommand("kill $(cat '" + pidFile + "')");
  std::set<std::string> theirs, mine;
  std::istringstream lines(ReadFileBytes(log));
  for (std::string line; std::getline(lines, line);) theirs.insert(line);
  VSmartArray changes = ours->CheckChanges();
  ASSERT_TRUE(changes);
  for (int i = 0; i < changes->Count(); ++i) mine.insert(S(VUString::Query(changes->GetIndexed(i).get())));
  EXPECT_EQ(mine, theirs);
  EXPECT_EQ(theirs, (std::set<std::string>{folder + "/new.mkv", folder + "/old.avi", folder + "/renamed.mkv",
                                           folder + "/sub"}));
  EXPECT_FALSE(ours->CheckChanges());  // nothing since
}

// ---- Thumbnail preparation ----

class PreparationTest : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    generator = Var<CVelmoraThumbGenerator>(VelmoraNew<CVelmoraThumbGenerator>());
    helper->generator = VVelmoraObject(generator->QueryInterfaceID(GID_IVelmoraThumbGenerator));
  }
  void TearDown() override {
    generator.Release();
    DiskTest::TearDown();
  }
  VVelmoraFileThumbInfo Info(const std::string& key) {
    VVelmoraFileSettingsManager files(VelmoraCreate);
    return files->GetFileInfo(files->CreateFileID(U(key)));
  }
  Var<CVelmoraThumbGenerator> generator;
};

TEST_F(PreparationTest, RealClipsGetDurationSizeAndThumbnail) {
  ASSERT_TRUE(PrepareCodecFixtures({"thumb_segments.mp4", "thumb_segments.avi"}));
  for (const char* name : {"thumb_segments.mp4", "thumb_segments.avi"}) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadFileBytes(CodecFixturePath(name));
    const std::string path = File(std::string("clips/") + name, bytes);
    std::istringstream probe(RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'"));
    double seconds = 0;
    probe >> seconds;
    Var<CContentLocationFS> at = Location(path);
    helper->ClearCalls();
    // Step 0 only takes what the cache holds: no generator.
    bool done = false;
    EXPECT_EQ(at->Preload(0, &done, helper), 1);
    EXPECT_EQ(std::count(helper->Calls().begin(), helper->Calls().end(), "GetDefaultThumbGenerator"), 0);
    EXPECT_EQ(at->GetLocationSize(), int64_t(bytes.size()));  // from the file: the cache had none
    EXPECT_EQ(at->GetGeneration(), 1);
    EXPECT_EQ(at->Preload(1, &done, helper), 1);
    EXPECT_FALSE(done);
    EXPECT_NEAR(double(at->GetLocationDuration()), seconds * 1e7, 400000);
    EXPECT_EQ(at->GetLocationSize(), int64_t(bytes.size()));
    EXPECT_EQ(at->GetGeneration(), kGenerationDone);
    EXPECT_EQ(at->TranslateGeneration(at->GetGeneration()), eGenerationNothing);
    const auto calls = helper->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "GetIcon 8"), calls.end());
    EXPECT_TRUE(at->GetLogo(helper));  // the framed thumbnail
    VVelmoraFileThumbInfo info = Info(path);
    EXPECT_EQ(info->IsPreloaded(), 1);
    EXPECT_TRUE(info->GetThumb());
    // A second full pass changes nothing and says so.
    const int requests = generator->GetRequestNotes().pumpSteps;
    EXPECT_EQ(at->Preload(1, &done, helper), 1);
    EXPECT_TRUE(done);
    EXPECT_EQ(generator->GetRequestNotes().pumpSteps, requests);
  }
  // Folders are not prepared.
  bool done = false;
  EXPECT_EQ(Location(root + "/clips/", true)->Preload(1, &done, helper), 1);
}

// A generator that asks the location to cancel while it works, as the loader would.
class CancellingGenerator : public CImplements1<IVelmoraThumbGenerator, CVIDTemplate<GID_IVelmoraThumbGenerator>,
                                                CVelmoraObject> {
 public:
  CContentLocationFS* location = nullptr;
  IVelmoraContentLocationHelper* helper = nullptr;
  int requests = 0, cancels = 0;
  int CancelAction() override {
    ++cancels;
    return 0;
  }
  VVelmoraFileThumbInfo GetFileInfo(IUString*, IUString*) override {
    ++requests;
    if (location) location->CancelPreload(helper);
    return VVelmoraFileThumbInfo();
  }
  int SetSize(SSize) override { return 0; }
  VVelmoraThumbEncoder GetEncoder() override { return VVelmoraThumbEncoder(); }
};

TEST_F(PreparationTest, CancelledPassIsTriedAgain) {
  const std::string path = File("clips/cancelled.mkv", "not really a clip");
  Var<CContentLocationFS> at = Location(path);
  Var<CancellingGenerator> fake(VelmoraNew<CancellingGenerator>());
  fake->location = at.get();
  fake->helper = helper.get();
  helper->generator = VVelmoraObject(fake->QueryInterfaceID(GID_IVelmoraThumbGenerator));
  bool done = true;
  at->Preload(1, &done, helper);
  EXPECT_EQ(fake->requests, 1);
  EXPECT_EQ(fake->cancels, 1);
  EXPECT_EQ(Info(path)->IsPreloaded(), 0);
  EXPECT_NE(at->GetGeneration(), kGenerationDone);
  // The next full pass tries again; without a cancel it stays prepared.
  fake->location = nullptr;
  at->Preload(1, &done, helper);
  EXPECT_EQ(fake->requests, 2);
  EXPECT_EQ(Info(path)->IsPreloaded(), 1);
  at->Preload(1, &done, helper);
  EXPECT_EQ(fake->requests, 2);
  EXPECT_EQ(at->GetLocationSize(), 17);  // the file's own size: the cache holds none
}

}  // namespace
}  // namespace velmora::test
