// The file settings manager: facades over live records, the record caches, flushing,
// clearing, renames, filling file information from a source, and a process killed
// after a flush.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <set>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/FileSettings/FileID.h"
#include "Engine/FileSettings/FileSettingsManager.h"
#include "Engine/FileSettings/FileSettingsResults.h"
#include "tests/Engine/FileSettings/BankFixture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestData.h"

// Drives a CFileSettingsManager over two folders of the fixture: a test fetches a facade by file
// name, changes it, then reads the change back through another facade, from the files in the
// folders, or through a second manager made on the same folders. Time comes from m_now, so a test
// ages a record by moving that value. The last two tests are a pair: the second starts this same
// binary again, filtered to the first, and then reads what the killed process left behind. The
// environment declared here is copied for that process.
extern char** environ;

namespace velmora::test {
namespace {

using namespace velmora::filesettings;

class ManagerTest : public BankTest {
 protected:
  // Each call builds a new manager on the same two folders, so one made after an earlier one is
  // gone can know only what reached the files.
  Var<CFileSettingsManager> Make() {
    return Var<CFileSettingsManager>(
        VelmoraNew<CFileSettingsManager>(UText(m_info).get(), UText(m_settings).get(), Services()));
  }
  VVelmoraFileID Name(CFileSettingsManager* m, const std::string& n) { return m->CreateFileID(UText(n).get()); }
  // A missing folder gives an empty set, because directory_iterator throws on one. Checks that
  // nothing was written therefore hold whether or not the folder was ever made.
  std::set<std::string> Files(const std::string& folder) {
    std::set<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
};

TEST_F(ManagerTest, IsTheSharedModuleOfItsID) {
  // Its folders follow the XDG base folders: point them into the test's folder.
  setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (m_root + "/cache").c_str(), 1);
  // Both handles must be made while the variables are set. The folder checks below run after they
  // are unset, so they also show that the paths were fixed at creation.
  VVelmoraFileSettingsManager a(VelmoraCreate), b(VelmoraCreate);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
  Var<CFileSettingsManager> direct(static_cast<CFileSettingsManager*>(a.get()));
  EXPECT_EQ(Utf8(direct->GetSettingsFolder().get()), m_root + "/data/VelmoraTV/Velmora2FileSettingsFolder/");
  EXPECT_EQ(Utf8(direct->GetInfoFolder().get()), m_root + "/cache/VelmoraTV/Velmora2FileInfoCache/");
  // The permissions are compared as a whole, so this asks for exactly 0700: one bit for group or
  // others fails it.
  EXPECT_EQ(std::filesystem::status(m_root + "/data/VelmoraTV/Velmora2FileSettingsFolder").permissions(),
            std::filesystem::perms::owner_all);
  direct.Release();
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());
  using VHeaping = Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>>;
  VHeaping h = VHeaping::Query(a.Object());
  EXPECT_STREQ(h->GetModuleName(), "FileSettingsManager");
  EXPECT_EQ(h->GetModuleHeaping(), 2);
  // An ID made from a name alone has size 0, and the Name helper makes its IDs the same way.
  EXPECT_EQ(a->CreateFileID(UText("/x").get())->GetFileSize(), 0);
}

TEST_F(ManagerTest, TwoFacadesOfOneNameShareTheRecord) {
  auto m = Make();
  // Each call gets its own ID object, so the record is found by the ID's value and not by its
  // address.
  VVelmoraFileSettings one = m->GetFileSettings(Name(m.get(), "/a.mkv").get());
  VVelmoraFileSettings two = m->GetFileSettings(Name(m.get(), "/a.mkv").get());
  EXPECT_FALSE(one->IsSpecialized());
  EXPECT_EQ(one->SetZoom(6), 0);
  EXPECT_EQ(two->GetZoom(), 6);
  EXPECT_TRUE(two->IsSpecialized());
  EXPECT_EQ(Utf8(two->GetFileID()->GetFileName().get()), "/a.mkv");
  // Arrays come out as copies: changing one does not change the record.
  VSmartArray marks(VelmoraCreate);
  VVelmoraFileBookmark b(VelmoraCreate);
  b->SetStart(5);
  marks->Add(b.Object());
  one->SetBookmarks(marks.get());
  VSmartArray got = two->GetBookmarks();
  ASSERT_EQ(got->Count(), 1);
  // Emptying the returned array tests the array's copy; the next lines fetch it again and change
  // the bookmark inside, which tests that the elements are copied too.
  got->Clean();
  VVelmoraFileBookmark copy = VVelmoraFileBookmark::Query(two->GetBookmarks()->GetIndexed(0).get());
  copy->SetStart(99);
  EXPECT_EQ(VVelmoraFileBookmark::Query(one->GetBookmarks()->GetIndexed(0).get())->GetStart(), 5);
  // File information likewise; its timeout runs from now.
  VVelmoraFileThumbInfo i1 = m->GetFileInfo(Name(m.get(), "/a.mkv").get());
  VVelmoraFileThumbInfo i2 = m->GetFileInfo(Name(m.get(), "/a.mkv").get());
  i1->SetSize(1000);
  i1->SetTimeout(60);
  EXPECT_EQ(i2->GetSize(), 1000);
  EXPECT_EQ(i2->GetTime(), m_now);
  // The timeout is in seconds and the clock in milliseconds: 60 s is 60000 ms. At exactly that age
  // the information still counts, and 1 ms later it does not.
  m_now += 60000;
  EXPECT_TRUE(i2->IsSpecialized());
  m_now += 1;
  EXPECT_FALSE(i2->IsSpecialized());
}

TEST_F(ManagerTest, ThirtyOneFilesEvictTheFirst) {
  auto m = Make();
  for (int i = 0; i < 31; ++i) {
    VVelmoraFileSettings s = m->GetFileSettings(Name(m.get(), "/f" + std::to_string(i)).get());
    s->SetZoom(i + 1);
  }
  // 31 names were used, yet 30 records stay live, so the oldest had to leave memory without losing
  // its zoom.
  EXPECT_EQ(m->LiveSettings(), 30);
  // The first went to its bank, and comes back from there with its change.
  VVelmoraFileSettings first = m->GetFileSettings(Name(m.get(), "/f0").get());
  EXPECT_EQ(first->GetZoom(), 1);
  // Fetching /f0 again made it live once more, so another record had to leave to keep the count at
  // 30.
  EXPECT_EQ(m->LiveSettings(), 30);
}

TEST_F(ManagerTest, FlushWritesExactlyTheChangedBanks) {
  auto m = Make();
  std::vector<std::string> names;
  std::set<int> banks;
  // Bank numbers are derived from the ID, so names are tried until three different banks turn up.
  // A name is kept only when its bank is new; otherwise two names could share one bank and the
  // expected set of files would be too large.
  for (int i = 0; banks.size() < 3; ++i) {
    std::string n = "/g" + std::to_string(i);
    if (banks.insert(FileBankNumber(Name(m.get(), n).get())).second) names.push_back(n);
  }
  // Read all three, change two.
  for (const std::string& n : names) m->GetFileSettings(Name(m.get(), n).get())->GetZoom();
  m->GetFileSettings(Name(m.get(), names[0]).get())->SetZoom(1);
  m->GetFileSettings(Name(m.get(), names[2]).get())->SetComments(UText("c").get());
  EXPECT_EQ(m->Flush(), 0);
  const auto bank = [&](const std::string& n) { return FileBankNumber(Name(m.get(), n).get()); };
  // Each changed bank gives a pair of files. The .bin is expected even here, where no picture was
  // set.
  EXPECT_EQ(Files(m_settings),
            (std::set<std::string>{"bank_" + std::to_string(bank(names[0])) + ".xml",
                                   "bank_" + std::to_string(bank(names[0])) + ".bin",
                                   "bank_" + std::to_string(bank(names[2])) + ".xml",
                                   "bank_" + std::to_string(bank(names[2])) + ".bin"}));
  EXPECT_TRUE(Files(m_info).empty());
  // Nothing changed since: a second flush writes nothing.
  const auto before = std::filesystem::last_write_time(SettingsFile(bank(names[0]), ".xml"));
  EXPECT_EQ(m->Flush(), 0);
  EXPECT_EQ(std::filesystem::last_write_time(SettingsFile(bank(names[0]), ".xml")), before);
}

TEST_F(ManagerTest, CompressWritesAndDropsEverything) {
  auto m = Make();
  m->GetFileSettings(Name(m.get(), "/h").get())->SetZoom(2);
  m->GetFileInfo(Name(m.get(), "/h").get())->SetSize(7);
  EXPECT_EQ(m->CompressMemoryUsage(), 0);
  EXPECT_EQ(m->LiveSettings(), 0);
  EXPECT_EQ(m->LiveInfos(), 0);
  // One name means one bank in each folder, and a bank is an .xml and a .bin, hence 2.
  EXPECT_EQ(Files(m_settings).size(), 2u);
  EXPECT_EQ(Files(m_info).size(), 2u);
  // No record is live at this point, so both values have to come from the files.
  EXPECT_EQ(m->GetFileSettings(Name(m.get(), "/h").get())->GetZoom(), 2);
  EXPECT_EQ(m->GetFileInfo(Name(m.get(), "/h").get())->GetSize(), 7);
}

TEST_F(ManagerTest, ClearCacheForgetsInformationOnly) {
  auto m = Make();
  VVelmoraFileThumbInfo info = m->GetFileInfo(Name(m.get(), "/i").get());
  info->SetSize(1000);
  info->SetThumb(Picture(kRedPNG).get());
  m->GetFileSettings(Name(m.get(), "/i").get())->SetZoom(3);
  // The flush puts information files on disk first; without it the empty folder below would prove
  // nothing.
  ASSERT_EQ(m->Flush(), 0);
  // Success is reported as kManagerClearCache here and not as 0.
  EXPECT_EQ(m->ClearCache(), kManagerClearCache);
  EXPECT_TRUE(Files(m_info).empty());
  // The facade was fetched before the clearing and is still held, yet it must show the emptied
  // information and not the old record.
  EXPECT_EQ(info->GetSize(), 0);
  EXPECT_FALSE(info->GetThumb());
  EXPECT_EQ(m->GetFileSettings(Name(m.get(), "/i").get())->GetZoom(), 3);
}

TEST_F(ManagerTest, RenamedFilesKeepTheirSettings) {
  {
    auto m = Make();
    VVelmoraFileID old = Name(m.get(), "/old name.avi");
    m->GetFileSettings(old.get())->SetZoom(4);
    m->GetFileInfo(old.get())->SetNumFrames(100);
    ASSERT_EQ(m->Flush(), 0);  // stored under the old name first
    EXPECT_EQ(m->FileRenamed(old.get(), UText("/new name.avi").get()), 0);
    EXPECT_EQ(m->GetFileSettings(Name(m.get(), "/new name.avi").get())->GetZoom(), 4);
    // This flush has to store both sides of the rename, the records under the new name and their
    // absence under the old one. The second manager below checks both from disk.
    ASSERT_EQ(m->Flush(), 0);
  }
  auto m = Make();
  EXPECT_EQ(m->GetFileSettings(Name(m.get(), "/new name.avi").get())->GetZoom(), 4);
  EXPECT_EQ(m->GetFileInfo(Name(m.get(), "/new name.avi").get())->GetNumFrames(), 100);
  EXPECT_EQ(m->GetFileSettings(Name(m.get(), "/old name.avi").get())->GetZoom(), 0);
  EXPECT_EQ(m->GetFileInfo(Name(m.get(), "/old name.avi").get())->GetNumFrames(), 0);
}

// A source with a duration, a byte length and some streams.
class FakeInfoSource
    : public CImplements3<IVelmoraMediaTransSource, CVIDTemplate<GID_IVelmoraMediaTransSource>, IVelmoraStreamTimeSeek,
                          CVIDTemplate<GID_IVelmoraStreamTimeSeek>, IVelmoraStreamBinSeek,
                          CVIDTemplate<GID_IVelmoraStreamBinSeek>, CVelmoraObject> {
 public:
  int SetMediaGrabber(IVelmoraMediaGrabber*) override { return 0; }
  int SetPlayState(EPlayState) override { return 0; }
  EPlayState GetPlayState() override { return ePlayStateStopped; }
  VSmartTArray<VVelmoraMediaStream> GetStreams() override {
    VSmartTArray<VVelmoraMediaStream> a;
    for (auto& s : streams) a->Add(s.Object());
    return a;
  }
  int SetCallback(IVelmoraEventReceiver*) override { return 0; }
  int64_t GetTimeDuration() override { return 123456789; }
  int SetTimePosition(int64_t, int) override { return 0; }
  int64_t GetTimePosition() override { return 0; }
  int64_t GetBinDuration() override { return binDuration; }
  int SetBinPosition(int64_t) override { return 0; }
  int64_t GetBinPosition() override { return 0; }
  std::vector<VVelmoraMediaStream> streams;
  // Public so that a test can switch it to -1, the answer of a source that does not know its
  // length.
  int64_t binDuration = 987654;
};

// A stream of a chosen media type that answers sample count queries with a fixed number; -1 plays
// the stream that cannot tell its count.
class CountedStream
    : public CImplements2<IVelmoraMediaStream, CVIDTemplate<GID_IVelmoraMediaStream>, IVelmoraStreamSampleSeek,
                          CVIDTemplate<GID_IVelmoraStreamSampleSeek>, CVelmoraObject> {
 public:
  CountedStream(IVelmoraMediaType* t, int64_t n) : type(t), count(n) {}
  int SetDestMedia(IVelmoraDestMedia*) override { return 0; }
  VVelmoraMediaType GetDestMediaType() override { return type; }
  int SetDestMediaType(IVelmoraMediaType*) override { return -1; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override { return VSmartTArray<VVelmoraMediaType>(); }
  int64_t GetSampleDuration() override { return count; }
  int SetSamplePosition(int64_t) override { return 0; }
  int64_t GetSamplePosition() override { return 0; }
  VVelmoraMediaType type;
  int64_t count;
};

TEST_F(ManagerTest, LoadFileInfoTakesTheFirstVideoStreamWithACount) {
  auto m = Make();
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  SWaveFormatEx w;
  w.wFormatTag = 1;
  w.nChannels = 2;
  w.nSamplesPerSec = 44100;
  VVelmoraMediaType audio = records->CreateDShowAudioType(0, &w, nullptr);
  SBitmapInfoHeader h = BitmapHeader(64, 48, VelmoraFourCC("XVID"), 24);
  VVelmoraMediaType video = records->CreateDShowVideoType(0, &h, 0, 0);
  Var<FakeInfoSource> source(VelmoraNew<FakeInfoSource>());
  // The order carries the test. The audio stream has a count but the wrong type, the next stream
  // offers no count, and the first video stream answers -1. So 250 is the first usable number, and
  // 300 shows that the search stops there.
  source->streams.push_back(VVelmoraMediaStream(VelmoraNew<CountedStream>(audio.get(), 999)));
  source->streams.push_back(VVelmoraMediaStream(VelmoraNew<FakeStream>()));  // no count at all
  source->streams.push_back(VVelmoraMediaStream(VelmoraNew<CountedStream>(video.get(), -1)));
  source->streams.push_back(VVelmoraMediaStream(VelmoraNew<CountedStream>(video.get(), 250)));
  source->streams.push_back(VVelmoraMediaStream(VelmoraNew<CountedStream>(video.get(), 300)));
  VVelmoraFileThumbInfo info = m->GetFileInfo(Name(m.get(), "/src.mp4").get());
  // The result is -1 even though the fields are filled, so it cannot be read as a sign that
  // nothing was loaded.
  EXPECT_EQ(m->LoadFileInfo(info.get(), source.get()), -1);
  EXPECT_EQ(info->GetNumFrames(), 250);
  EXPECT_EQ(info->GetDuration(), 123456789);
  EXPECT_EQ(info->GetSize(), 987654);
  EXPECT_EQ(m->LoadFileInfo(nullptr, source.get()), -1);
  // A source that does not know its length (-1) leaves the size as it was.
  source->binDuration = -1;
  info->SetSize(5);
  EXPECT_EQ(m->LoadFileInfo(info.get(), source.get()), -1);
  EXPECT_EQ(info->GetSize(), 5);
}

// The child of KilledAfterFlushLosesNothing: stores, flushes and kills itself.
TEST_F(ManagerTest, ChildThatDiesAfterFlush) {
  const char* dir = getenv("VELMORA_BANK_CHILD_DIR");
  // Without this guard an ordinary run of the whole binary would reach the raise below and die.
  if (!dir) GTEST_SKIP() << "run by KilledAfterFlushLosesNothing";
  // The folders hang off the parent's root, passed in the variable, and not off this process's own
  // fixture. They must match the parent's m_info and m_settings, where it looks afterwards.
  Var<CFileSettingsManager> m(VelmoraNew<CFileSettingsManager>(UText(std::string(dir) + "/info").get(),
                                                               UText(std::string(dir) + "/settings").get(), Services()));
  // 50 names are more than the 30 records kept live, so some reach their banks by eviction before
  // the flush and the rest by the flush itself.
  for (int i = 0; i < 50; ++i) m->GetFileSettings(Name(m.get(), "/k" + std::to_string(i)).get())->SetZoom(i + 1);
  m->GetFileInfo(Name(m.get(), "/k0").get())->SetSize(4242);
  m->Flush();
  // SIGKILL cannot be caught, so no destructor runs and nothing can be written after the flush.
  raise(SIGKILL);
}

TEST_F(ManagerTest, KilledAfterFlushLosesNothing) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string env = "VELMORA_BANK_CHILD_DIR=" + m_root;
  std::vector<std::string> args = {self, "--gtest_filter=ManagerTest.ChildThatDiesAfterFlush"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must be complete before this loop and must live
  // until the spawn: growing the vector could move the strings. The same holds for envs and envp.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.push_back(*e);
  envs.push_back(env);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  // posix_spawn finds the end of both arrays by their null pointer.
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Death by SIGKILL proves that the child got as far as its raise. A skipped or failed child
  // would exit normally and be caught here.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  // Python reads every bank the child wrote.
  int zooms = 0;
  for (const std::string& f : Files(m_settings)) {
    // The length is tested first because size() - 4 is unsigned and would wrap for a shorter name.
    // The .bin files are skipped here and passed along with their .xml.
    if (f.size() < 4 || f.substr(f.size() - 4) != ".xml") continue;
    const std::string base = m_settings + "/" + f.substr(0, f.size() - 4);
    const std::string json = RunCommand("/usr/bin/python3 " + SourceTreePath("tools/filebank.py") + " read settings " +
                                        base + ".xml " + base + ".bin");
    EXPECT_NE(json.find("\"complete\": true"), std::string::npos) << json;
    // Counts the Zoom keys over all banks; ++p moves past the last hit so that it is not found
    // again.
    for (size_t p = 0; (p = json.find("\"Zoom\"", p)) != std::string::npos; ++p) ++zooms;
  }
  EXPECT_EQ(zooms, 50);
  auto m = Make();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(m->GetFileSettings(Name(m.get(), "/k" + std::to_string(i)).get())->GetZoom(), i + 1);
  EXPECT_EQ(m->GetFileInfo(Name(m.get(), "/k0").get())->GetSize(), 4242);
}

}  // namespace
}  // namespace velmora::test
