// Test kit of the stand-alone player:
//
//   RecordingController  the playback controller with its chain left unbuilt: records what
//                        the player asks (filters, OSD, resizer, renderer geometry, seeks,
//                        volume, opens) and answers a play state, position and duration
//                        the test sets
//   RecordingHost        the host callback (386): records every call as a line, hands
//                        skin property changes to the player's SetPropertyNoDelegate (as
//                        a host normally does) and answers a recording event receiver
//   RecordingDialogs     the system dialogs: records the message boxes
//   RecordingTranslator  the translation tables: records whether each load got a table
//                        stream and answers the results the test queues
//   PathsSettings        a settings bank whose skin paths the test names
//   PlayerTest           the registry on the stepping clock with these fakes in place, a
//                        scratch folder for skins, and the player made by its id
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IVelmoraInternationalizer.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/ISysDialogFactory.h"
#include "Engine/Velmora2Mobile/MobilePlayer/VelmoraMobilePlayer.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"
#include "Engine/Velmora2Mobile/VelmoraMobilePlayerSettings/VelmoraMobilePlayerSettings.h"
#include "tests/support/FakeMainBrowserHost.h"
#include "tests/support/FirstUrl.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestText.h"

namespace velmora::test {

// Fakes around a real player, so that a test can drive it and read back what it asked for. The
// fixture puts the fakes into the registry first and makes the player afterwards, because the
// player and its parts come from those rows. Calls from the player end up in the fakes' vectors
// and counters, while their plain fields are the answers a test sets beforehand. One path leads
// back in: a property change sent to the host goes straight to the player again. Teardown stops
// the player while its host is still attached, then detaches and releases.
inline std::string Str(IUString* s) { return s ? u8(UView(s)) : std::string("(none)"); }

// Derives from the real playback class and overrides the calls listed here. Many bodies use the
// comma operator: the left side records, the value after the comma is the answer, so "return
// osd.push_back(o), 0" stores the pointer and answers 0.
class RecordingController : public CVelmoraMobilePlay {
 public:
  int CloseNow() override { return 0; }
  // Keeps what FirstUrl gives for the list, plus the object passed along; the bookmark and stream
  // info are dropped. Nothing starts playing: state, position and duration stay as the test left
  // them.
  int OpenURLs(ISmartArray* urls, IVelmoraFileBookmark*, IVelmoraObject* s, IVelmoraUserStreamInfo*) override {
    opened.push_back(FirstUrl(urls));
    sign = s;
    return 0;
  }
  int SetCallback(IVelmoraEventReceiver* r) override { return receiver = r, 0; }
  int SetOSD(IVelmoraComplexOSDFilter* o) override { return osd.push_back(o), 0; }
  int SetSmartResizer(IVelmoraMediaSmartResizer* r) override { return resizers.push_back(r), 0; }
  int SetPIP(IVelmoraMobilePIP*) override { return 0; }
  // A null list is recorded as -1, which keeps it apart from an empty list, recorded as 0.
  int SetFilterSamples(ISmartArray* f) override { return samples.push_back(f ? f->Count() : -1), 0; }
  int SetPreProcessing(ISmartArray*) override { return ++pre, 0; }
  int SetPostProcessing(ISmartArray*) override { return ++post, 0; }
  int SetCantRenderCallback(IVelmoraCantRenderStreamCallback*) override { return 0; }
  int SetCantSplitCallback(IVelmoraCantRenderFileCallback*) override { return 0; }
  int SetVolume(int v) override { return volumes.push_back(v), 0; }
  // Answers the last volume set, or 0 before the first one. After SetVolume(30) and SetVolume(50)
  // it answers 50, and volumes holds both.
  int GetVolume() override { return volumes.empty() ? 0 : volumes.back(); }
  int UpdateRenderer() override { return ++rendererUpdates, 0; }
  int ReDraw(SRect r) override { return redraws.push_back(r), 0; }
  // Copies the structure, so a test can read it after the caller's own is gone. init is
  // dereferenced without a check and must not be null.
  int Init(SVideoRendererHWNDInit* init) override { return inits.push_back(*init), 0; }
  // The new state counts at once: the next GetPlayState answers it. states keeps the history, and
  // a test that writes state directly leaves no trace there.
  int SetPlayState(EPlayState s) override { return states.push_back(int(s)), state = int(s), 0; }
  EPlayState GetPlayState() override { return EPlayState(state); }
  int64_t GetTimeDuration() override { return duration; }
  int64_t GetTimePosition() override { return position; }
  // Only records the request. position does not move, so GetTimePosition goes on answering the old
  // value until the test changes it.
  int SetTimePosition(int64_t t, int mode) override { return seeks.push_back({t, mode}), 0; }
  int GetTimeSeekCapability() override { return 2; }
  int TryOpenNext(IVelmoraObject*, bool) override { return -1; }
  // Either pointer may be null; only the ones given are written. The answer is 1 whatever have and
  // total hold.
  int GetStreamingStatus(int* now, int* need) override {
    if (now) *now = have;
    if (need) *need = total;
    return 1;
  }
  bool IsSpeedTroubles() override { return false; }
  int NextFrame() override { return ++frames, 0; }
  // Keeps the kind of the action only; the point is dropped.
  int OnAction(SPoint, SInterAction action) override { return actions.push_back(action.kind), 0; }
  // Builds a new list on each call, so a caller that adds or removes entries does not change
  // audio. The stream records themselves are the ones in audio, not copies.
  VSmartTArray<VVelmoraUserStreamInfo> GetAudioStreams() override {
    VSmartTArray<VVelmoraUserStreamInfo> a;
    for (const VVelmoraUserStreamInfo& s : audio) a->Add(s.Object());
    return a;
  }
  // As the rendering stage answers it: true while no stream is shown as window video.
  bool IsVideo() override { return !video; }
  VVelmoraFileBookmark CreateBookmark(IVelmoraFileThumbInfo*, bool) override {
    // Only the start is filled in, from the position set by the test: with position 5000 the
    // bookmark starts at 5000. If none could be made, the empty one is returned.
    VVelmoraFileBookmark b(VelmoraCreate);
    if (b) b->SetStart(position);
    return b;
  }
  // A stream record of the controller's list.
  void AddAudio(const char* info, const char* file, int number) {
    VVelmoraUserStreamInfo s(VelmoraCreate);
    // A null info becomes an empty VUString, for a stream without a description. file has no such
    // check, so pass a real string.
    s->Init(info ? UStrFromUtf8(info) : VUString(), UStrFromUtf8(file), number);
    audio.push_back(s);
  }
  // The two statistics texts differ, so a test can tell which of them reached the screen or the
  // caller.
  VUString DebugStatistics() override { return UStr(u"debug"); }
  VUString MainStatistics(unsigned int) override { return UStr(u"main"); }
  int SetThumbEncoder(IVelmoraThumbEncoder*) override { return 0; }

  int state = 0;
  bool video = true;  // the file has a stream shown as window video
  std::vector<VVelmoraUserStreamInfo> audio;
  int64_t duration = 0;
  int64_t position = 0;
  int have = 0;
  int total = 0;
  int pre = 0;
  int post = 0;
  int frames = 0;
  int rendererUpdates = 0;
  std::vector<int> samples;
  std::vector<IVelmoraComplexOSDFilter*> osd;  // not held: compared with the player's
  // Plain pointers like those in osd: compare them, but do not call through them, as the objects
  // may be gone.
  std::vector<IVelmoraMediaSmartResizer*> resizers;
  std::vector<int> volumes;
  std::vector<int> states;
  std::vector<SRect> redraws;
  std::vector<SVideoRendererHWNDInit> inits;
  // Time first, then mode, in the order of the calls.
  std::vector<std::pair<int64_t, int>> seeks;
  std::vector<int> actions;
  std::vector<std::string> opened;
  VVelmoraObject sign;
  VVelmoraEventReceiver receiver;
};

// Most calls become one text line in calls, in the order they came, so a test can check the
// sequence across different methods as well as a single call.
class RecordingHost
    : public CImplements1<IVelmoraMobilePlayerCallback, CVIDTemplate<GID_IVelmoraMobilePlayerCallback>,
                          CVelmoraObject> {
 public:
  RecordingHost() : receiver(VelmoraNew<RecordingDispatcher>()) {}

  // A full line reads "InvalidateRect 0,0,800,600 now"; the word at the end is "later" when the
  // flag is false.
  int InvalidateRect(const SRect& r, bool now) override {
    return Note("InvalidateRect " + Rect(r) + (now ? " now" : " later"));
  }
  // The line is noted first, then moveAnswer is returned, so a test can choose how the player sees
  // the move end.
  int MoveRect(const SRect& r, const SPoint&) override { return Note("MoveRect " + Rect(r)), moveAnswer; }
  int StartDynamic() override { return Note("StartDynamic"); }
  int StartDynamic2() override { return Note("StartDynamic2"); }
  int StopDynamic() override { return Note("StopDynamic"); }
  int StopDynamic2() override { return Note("StopDynamic2"); }
  // The line tells only whether there was a menu, as in "SetMenu none 0"; the menu itself is kept
  // in lastMenu for a test to walk through. The last number is not recorded.
  int SetMenu(IVelmoraMobileMenuItemSubmenu* m, bool flag, int) override {
    lastMenu = m;
    return Note(std::string("SetMenu ") + (m ? "menu" : "none") + (flag ? " 1" : " 0"));
  }
  int SetTitle(IUString* t) override { return Note("SetTitle " + Str(t)); }
  int SetSubTitle(IUString*) override { return Note("SetSubTitle"); }
  // Leaves no line in calls, so a test cannot wait for one.
  int NotifyPlayback(bool) override { return 0; }
  int SetFullscreen(bool on) override { return Note(std::string("SetFullscreen ") + (on ? "1" : "0")); }
  int PostExit() override { return Note("PostExit"); }
  int Minimize() override { return Note("Minimize"); }
  int OnFullScreenTick() override { return Note("OnFullScreenTick"); }
  VVelmoraEventReceiver GetEventReceiver() override { return VVelmoraEventReceiver(receiver.get()); }
  // The name goes into properties, not calls. The change is then applied within this same call, so
  // the player has it before SetProperty returns. Without a player the answer is -1.
  int SetProperty(IVelmoraMobilePropertyListener* l, IUString* name, IVelmoraObject* value) override {
    properties.push_back(Str(name));
    return player ? player->SetPropertyNoDelegate(l, name, value) : -1;
  }
  // The step is noted even when there is no next file. An empty nextFile answers an empty
  // VUString, and the second argument is never written.
  VUString GetNextFile(int step, VUString*) override {
    Note("GetNextFile " + std::to_string(step));
    return nextFile.empty() ? VUString() : UStrFromUtf8(nextFile.c_str());
  }
  int CompressMemory() override { return 0; }
  // Only stores the id; nothing is run for it, so a test that needs the effect has to trigger it
  // itself.
  int PostID(unsigned int id, IVelmoraObject*) override { return posted.push_back(id), 0; }
  int FileClosing(bool next, int step) override {
    // The flag is written as a number: next true with step -1 gives "FileClosing 1 -1".
    return Note("FileClosing " + std::to_string(next) + " " + std::to_string(step));
  }
  int FileClosed(IUString* url) override { return Note("FileClosed " + Str(url)); }
  int FileOpening(IUString* url, IVelmoraFileBookmark*, bool quiet) override {
    return Note("FileOpening " + Str(url) + (quiet ? " quiet" : ""));
  }
  int SetVideoRect(const SRect& r) override { return Note("SetVideoRect " + Rect(r)); }

  static std::string Rect(const SRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }
  // Compares whole lines, not beginnings: "StartDynamic" does not match a noted "StartDynamic2",
  // and "SetTitle" alone matches no title line.
  bool Called(const std::string& line) const {
    for (const std::string& c : calls)
      if (c == line) return true;
    return false;
  }

  // Set in SetUp before the host is attached and cleared in ReleaseAll. While it is null,
  // SetProperty answers -1.
  IVelmoraMobilePlayer* player = nullptr;  // not held
  VVelmoraMobileMenuItemSubmenu lastMenu;
  Var<RecordingDispatcher> receiver;
  std::vector<std::string> calls;
  std::vector<std::string> properties;
  std::vector<unsigned> posted;
  std::string nextFile;
  int moveAnswer = 0;

 private:
  // Returns 0 so that callers can note a line and answer success in one statement.
  int Note(std::string s) { return calls.push_back(std::move(s)), 0; }
};

// Nothing is put on screen: the dialog getters answer null, and message boxes are only written
// down, so a test never waits for a user.
class RecordingDialogs : public CImplements1<ISysDialogFactory, CVIDTemplate<GID_ISysDialogFactory>, CVelmoraObject> {
 public:
  VSaveFileDialog SaveFileDialog() override { return nullptr; }
  VOpenFileDialog OpenFileDialog() override { return nullptr; }
  VVelmoraObject BrowseForFolderDialog() override { return nullptr; }
  VSysMessageBox SysMessageBox() override { return nullptr; }
  int DoShellExecute(IUString*) override { return 1; }
  int ShowMessageBox(IUString* title, IUString* message, ESysMessageBoxButtons b, ESysMessageBoxIcon i) override {
    // The parts are title|message|buttons|icon, the last two as enum numbers. A null title or
    // message shows as "(none)".
    boxes.push_back(Str(title) + "|" + Str(message) + "|" + std::to_string(b) + "|" + std::to_string(i));
    return 0;
  }
  VUString ShowInputBox(IUString*, IUString*) override { return nullptr; }
  int SetCallback(IVelmoraObject*) override { return 0; }
  std::vector<std::string> boxes;
};

class RecordingTranslator
    : public CImplements1<IVelmoraInternationalizer, CVIDTemplate<GID_IVelmoraInternationalizer>, CVelmoraObject> {
 public:
  int LoadTableFromStream(IUString*, IVelmoraSourceStream* table, IVelmoraSourceStream*) override {
    // Only whether a table stream came is kept, not the stream.
    loads.push_back(table != nullptr);
    // With nothing queued, a load succeeds exactly when it got a table stream. Queued results take
    // over, one per load: with -1 and 0 queued, the first load answers -1, the second 0, and the
    // third follows the stream again.
    if (results.empty()) return table ? 0 : -1;
    const int r = results.front();
    results.pop_front();
    return r;
  }
  int UnloadTable(IUString*) override { return 0; }
  // Gives the key back as the text, so tests can compare against keys without loading a language
  // table.
  VUString GetString(IUString*, const char* key) override { return UStrFromUtf8(key); }
  std::vector<bool> loads;
  std::deque<int> results;
};

// The OSD host, noting the panels the player shows; "eq_reset" answers active (0) when
// eqActive is set.
class RecordingOSD
    : public CImplements1<IVelmoraMobileOSDFilter, CVIDTemplate<GID_IVelmoraMobileOSDFilter>, CVelmoraObject> {
 public:
  int UpdateProperty(IUString*, IVelmoraObject*) override { return 0; }
  int SetOSDStyle(IVelmoraMobileStyle*) override { return 0; }
  int Cleanup() override { return 0; }
  int SetVGADecider(IVelmoraMediaVGADecider*) override { return 0; }
  int SetPropertyBank(IVelmoraMobilePropertyBank*) override { return 0; }
  int CleanupPanels() override { return 0; }
  int ShowPanel(const char16_t* n) override { return shown.push_back(u8(n)), 0; }
  int HidePanel(const char16_t*, bool) override { return 0; }
  int IsAnyPanelActive() override { return 1; }
  // Here 0 means active and 1 means not. Only "eq_reset" can answer 0, and only while eqActive is
  // set.
  int IsPanelActive(const char16_t* n) override { return eqActive && std::u16string_view(n) == u"eq_reset" ? 0 : 1; }
  int EnablePanel(const char16_t*, bool, bool) override { return 0; }
  int EnablePanels(bool, bool) override { return 0; }
  int ShowPanels() override { return 1; }
  int HidePanels(bool) override { return 0; }
  VVelmoraMobileOSDPanel FindPanel(const char16_t*) override { return VVelmoraMobileOSDPanel(); }
  // Tells whether the panel was ever shown: hiding does not take a name out of shown.
  bool Shown(const std::string& name) const { return std::find(shown.begin(), shown.end(), name) != shown.end(); }
  std::vector<std::string> shown;
  bool eqActive = false;
};

// The local time the test sets.
class FixedClock : public CImplements1<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>, CVelmoraObject> {
 public:
  int64_t GetSystemTimeMilliseconds(const SSystemDateTime*) override { return 0; }
  int SystemTimeMillisecondsToSTime(int64_t, SSystemDateTime*) override { return -1; }
  // Copies time to the caller whatever the second argument is; out must not be null.
  int GetTime(SSystemDateTime* out, int) override { return *out = time, 0; }
  int SetTime(SSystemDateTime*, int) override { return -1; }
  VUString GetTimeFormat(const SSystemDateTime*, IUString*) override { return nullptr; }
  VUString SaveToString(const SSystemDateTime&, bool) override { return nullptr; }
  int LoadFromString(IUString*, SSystemDateTime&) override { return -1; }
  int ConvertTime(SSystemDateTime&, bool) override { return -1; }
  SSystemDateTime time;
};

// The rendering resolver: problems and missing codecs the test names.
class RecordingResolver
    : public CImplements1<IVelmoraRenderingResolver, CVIDTemplate<GID_IVelmoraRenderingResolver>, CVelmoraObject> {
 public:
  int CantRenderStream(VSmartTArray<VVelmoraMediaType>) override { return 0; }
  void Init() override { ++inits; }
  // Stores the number of ids, not the ids. Null counts as 0 here, so it looks the same as an empty
  // list.
  int SetIgnoredGUIDs(VSmartTArray<VVelmoraGUID> g) override { return ignored = g ? g->Count() : 0, 0; }
  bool HasProblems(VVelmoraMediaEvent_Progress*) override { return problems; }
  VSmartTArray<VVelmoraGUID> GetCollectedGUIDs() override {
    VSmartTArray<VVelmoraGUID> a;
    for (size_t i = 0; i < codecs.size(); ++i) {
      VVelmoraGUID g(VelmoraCreate);
      SGUID id{};
      // The id carries the position in codecs plus one, and TranslateCodec takes the one off
      // again. With two codecs the ids have Data1 1 and 2, and Data1 2 leads back to codecs[1].
      id.Data1 = uint32_t(i + 1);
      g->SetValue(&id);
      a->Add(g.Object());
    }
    return a;
  }
  VUString TranslateCodec(SGUID guid) override {
    // For Data1 0 the subtraction wraps to the largest size_t, which fails the range test below,
    // so an id that did not come from this list gets an empty name instead of a read outside
    // codecs.
    const size_t i = size_t(guid.Data1) - 1;
    return i < codecs.size() && !codecs[i].empty() ? UStrFromUtf8(codecs[i].c_str()) : VUString();
  }
  VVelmoraMediaCodecListItem TranslateGUID(SGUID) override { return VVelmoraMediaCodecListItem(); }
  int LoadCodecBase(IUString*) override { return 0; }
  bool problems = false;
  std::vector<std::string> codecs;  // names of the missing codecs ("" : unknown)
  int inits = 0;
  int ignored = 0;
};

// Replaces the skin paths only; the other settings behave as in the real class.
class PathsSettings : public CVelmoraMobilePlayerSettings {
 public:
  VSmartArray GetSkinPaths() override {
    VSmartArray a(VelmoraCreate);
    for (const std::string& p : paths) a->Add(UStrFromUtf8(p.c_str()).Object());
    return a;
  }
  std::vector<std::string> paths;
};

// A skin whose window root "main" holds a "mainVideo" translator at the given place (in
// the skin's anchor form), covered by a button (so that presses there find a glyph), and, unless osd is false, a "fullscreen_osd" body.
inline std::string PlayerSkinXML(const std::string& videoPlace, bool osd = true) {
  // videoPlace is pasted into the tag as it is, so it must be complete attribute text with its
  // quotes, such as position="parent". Nothing is escaped.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<skin name=\"PlayerTest\" version=\"1.0\">\n"
      "  <translator name=\"main\" store=\"true\" position=\"parent\">\n"
      "    <gradient property=\"ground\" tl=\"#FF203040\" position=\"parent\"/>\n"
      "    <gradient name=\"look\" tl=\"#FF6080A0\" position=\"parent\"/>\n"
      "    <translator property=\"mainVideo\" " + videoPlace + ">\n"
      "      <button property=\"videoButton\" normal=\"look\" position=\"parent\"/>\n"
      "    </translator>\n"
      "  </translator>\n";
  if (osd)
    xml +=
        "  <body name=\"fullscreen_osd\" store=\"true\" position=\"parent\">\n"
        "    <gradient property=\"osdGround\" tl=\"#C0102030\" topleft=\"BL(0,-40)\" bottomright=\"BR(0,0)\"/>\n"
        "  </body>\n";
  return xml + "</skin>\n";
}

class PlayerTest : public ClockedRegistryTest {
 protected:
  void SetUp() override {
    // Must come first: the rows below are set on the registry of the base fixture.
    ClockedRegistryTest::SetUp();
    // Applies to the whole process and replaces a value set before. TearDown removes the variable
    // and does not restore the earlier value.
    setenv("VELMORA_RESOURCES", scratch.path().c_str(), 1);
    dialogs = VelmoraNew<RecordingDialogs>();
    registry->SetRow(GID_ISysDialogFactory, {Fixed(dialogs->QueryInterfaceID(GID_IVelmoraObject))});
    translator = VelmoraNew<RecordingTranslator>();
    registry->SetRow(GID_IVelmoraInternationalizer, {Fixed(translator->QueryInterfaceID(GID_IVelmoraObject))});
    // The controller stops building its chain at the first module it misses.
    registry->SetRow(GID_IVelmoraDirectScreenAccessState, {});
    // The controller is made when the player asks for one, so the controller member is null until
    // then. If another is asked for, the member moves on to the newest.
    registry->SetRow(GID_IVelmoraMobilePlay, {[this]() -> VarBaseShort {
                       controller = VelmoraNew<RecordingController>();
                       return VarBaseShort(controller->QueryInterfaceID(GID_IVelmoraObject));
                     }});
    registry->SetRow(GID_IVelmoraMobilePlayerSettings, {[this]() -> VarBaseShort {
                       Var<PathsSettings> s(VelmoraNew<PathsSettings>());
                       // The paths are copied at the moment the settings bank is made, so a test
                       // has to fill them before that; later changes do not reach this bank.
                       s->paths = paths;
                       return VarBaseShort(s->QueryInterfaceID(GID_IVelmoraObject));
                     }});
    host = VelmoraNew<RecordingHost>();
    VVelmoraMobilePlayer made(VelmoraCreate);
    // A failure here leaves SetUp early with player null, which is why ReleaseAll checks before
    // using it.
    ASSERT_TRUE(made);
    // The cast gives tests the methods of the concrete class. It holds only while the registry
    // makes a CVelmoraMobilePlayer for this id.
    player = Var<CVelmoraMobilePlayer>(static_cast<CVelmoraMobilePlayer*>(made.get()));
    // Goes before SetCallback, so a property change sent while the host is being attached already
    // finds the player.
    host->player = player.get();
    player->SetCallback(host);
  }
  void TearDown() override {
    // The base goes first, so the resources variable is still in place while it tears down.
    ClockedRegistryTest::TearDown();
    unsetenv("VELMORA_RESOURCES");
  }
  void ReleaseAll() override {
    if (player) {
      // Stopped with the host still attached, so calls made while stopping are recorded; only then
      // is the callback cut.
      player->Stop();
      player->SetCallback(nullptr);
    }
    // The player goes before the fakes it uses, and the host's plain pointer is cleared right
    // after.
    player.Release();
    if (host) host->player = nullptr;
    host.Release();
    controller.Release();
    dialogs.Release();
    translator.Release();
  }

  // Writes a skin into the scratch folder and returns its path.
  std::string WriteSkin(const std::string& name, const std::string& xml) {
    const std::string folder = scratch.file(name);
    // With -p an existing folder is no error, so a skin can be written again under the same name.
    // The path stands in single quotes, so name must not contain one.
    std::string command = "mkdir -p '" + folder + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when its path is returned.
    std::ofstream(folder + "/skin.xml") << xml;
    return folder + "/skin.xml";
  }
  int Start(int type = 0) {
    return player->Start(UStrFromUtf8(scratch.file("settings.xml").c_str()), nullptr, nullptr,
                         EVelmoraMobilePlayerType(type), nullptr);
  }
  // Starts with one good skin holding "mainVideo" at the place and puts the screen at
  // 0,0,800,600.
  void StartWithVideo(const std::string& place, int type = 0) {
    // Replaces the whole list before Start, so this skin is the only candidate.
    paths = {WriteSkin("skin", PlayerSkinXML(place))};
    // A failed assert leaves only this helper, not the test; a caller that goes on needs to check
    // HasFatalFailure().
    ASSERT_GE(Start(type), 0);
    player->InitScreenRect(nullptr, SRect{0, 0, 800, 600}, false, false, false);
  }
  // Now() hands out the clock by reference, so time moves only when a test adds to it here.
  static void Advance(int64_t units) { Now() += units; }
  void SetInt(const char16_t* name, int v) { player->SetValue(name, v); }
  std::string Text(const char16_t* name) {
    VUString s = player->GetString(name);
    return s ? u8(UView(s)) : std::string("(none)");
  }

  // Declared first and therefore destroyed last, after the members below that may still refer to
  // files in the folder.
  ScratchDir scratch;
  std::vector<std::string> paths;
  Var<RecordingDialogs> dialogs;
  Var<RecordingTranslator> translator;
  Var<RecordingController> controller;
  Var<RecordingHost> host;
  Var<CVelmoraMobilePlayer> player;
};

}  // namespace velmora::test
