// The URL manager over the registered URL modules (network, generic, local path), the
// generic URL's segments, the manager's search rules over recording fakes, the front
// end's GetURL, and the extension parser.
#include "Engine/Folders/URLManager.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Folders/ExtensionParser.h"
#include "Engine/Folders/GenericURL.h"
#include "Engine/Linux/VelmoraURLLinux.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestText.h"

using namespace velmora;
using namespace velmora::test;

namespace {

VUString U(std::u16string_view s) { return UFromView(s); }
// A null string becomes the text "<null>", so a table row can tell no answer at all from an empty
// one; T of an empty string stays empty.
std::u16string T(const VUString& s) { return s ? std::u16string(UView(s)) : u"<null>"; }

std::u16string Segments(VarBaseShort listObject) {
  VSmartTArray<VUString> list(VSmartArray::Query(listObject.get()));
  if (!list) return u"<none>";
  std::u16string out;
  for (int i = 0; i < list->Count(); ++i) out += (i ? u"|" : u"") + T(list->TGetIndexed(i));
  return out;
}

// A null object, as a manager without a module hands out, gives an empty name, which is what the
// rows for failed loads expect.
std::string ModuleName(IVelmoraObject* o) {
  auto m = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(o);
  return m ? m->GetModuleName() : "";
}

std::u16string Cwd() { return CLocalPath::CurrentDirectory(); }

class URLManagerTest : public ServicesTest {};

}  // namespace

TEST_F(URLManagerTest, EachTextGoesToTheModuleOfItsKind) {
  struct Row {
    std::u16string text;
    int result;
    const char* module;
    std::u16string save;  // "$" stands for the current directory
  } rows[] = {
      {u"http://host/x", 0, "InetURL", u"http://host/x"},
      {u"ftp://a/b", 0, "InetURL", u"ftp://a/b"},
      {u"abc://a/b", 0, "GenericURL", u"abc://a/b"},
      {u"zip://c/x.zip::dir/f", 0, "GenericURL", u"zip://c/x.zip::dir/f"},
      {u"HTTP://upper/case", 0, "GenericURL", u"HTTP://upper/case"},  // schemes compare exactly
      {u"/Users/x/movie.avi", 0, "VelmoraURLLinux", u"/Users/x/movie.avi"},
      // Archive members pass unchanged; a relative path is completed from the current
      // directory.
      {u"/res/skin.zip::skin.xml", 0, "VelmoraURLLinux", u"/res/skin.zip::skin.xml"},
      {u"skin.zip::skin.xml", 0, "VelmoraURLLinux", u"$/skin.zip::skin.xml"},
      {u"a/b.zip::c/d.xml", 0, "VelmoraURLLinux", u"$/a/b.zip::c/d.xml"},
      // Refused by the network URL (empty user) and by the generic URL (an http-family
      // scheme): a local path in the end.
      {u"https://@", 0, "VelmoraURLLinux", u"$/https:/@"},
      // A network URL with a line break fails outright: no later module takes it.
      {u"http://a/\r\nb", -13, "", u"<null>"},
      {u"", -1, "", u"<null>"},
  };
  // Each row gets a new manager, so a module kept from an earlier row cannot make a failed load
  // look as if it had found one.
  for (const Row& row : rows) {
    VURLManager m(VelmoraCreate);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->LoadFromString(U(row.text)), row.result) << u8(row.text);
    VVelmoraURL url = m->GetURL();
    EXPECT_EQ(ModuleName(url.Object()), row.module) << u8(row.text);
    std::u16string save = row.save;
    // Only the "$" is cut and the slash after it stays: with /work as the current directory,
    // "$/a/b.zip::c/d.xml" becomes "/work/a/b.zip::c/d.xml". The directory is read at run time
    // because the test may be started from anywhere.
    if (save[0] == u'$') save = Cwd() + save.substr(1);
    EXPECT_EQ(T(m->SaveToString()), save) << u8(row.text);
  }
  VURLManager m(VelmoraCreate);
  // A null text gets the same answer as an empty one, -1.
  EXPECT_EQ(m->LoadFromString(nullptr), -1);
}

// A manager forwards to the module that its last load kept. With none, objects and strings come
// back null, the delimiter is 0, IsFolder is false and every edit answers -1, so callers need not
// check for a module first.
TEST_F(URLManagerTest, ForwardsToTheKeptModuleAndAnswersNothingWithoutOne) {
  VURLManager m(VelmoraCreate);
  EXPECT_EQ(m->GetPathDelimiter(), 0);
  EXPECT_FALSE(m->SaveToString());
  EXPECT_FALSE(m->SaveToStringRedacted());
  EXPECT_FALSE(m->GetProtocol());
  EXPECT_FALSE(m->GetName());
  EXPECT_FALSE(m->GetPath());
  EXPECT_FALSE(m->GetPathList());
  EXPECT_FALSE(m->IsFolder());
  EXPECT_EQ(m->AddPath(U(u"a")), -1);
  EXPECT_EQ(m->AddName(U(u"a")), -1);
  EXPECT_EQ(m->RemoveName(), -1);
  EXPECT_EQ(m->RemoveLastPath(), -1);
  EXPECT_FALSE(m->GetURL());
  EXPECT_FALSE(m->GetLastFolder());
  EXPECT_FALSE(m->GetPathWithoutName());

  ASSERT_EQ(m->LoadFromString(U(u"http://u:pw@host:81/a/b?k=1")), 0);
  // The kept module still answers for its own, more special interface, so a caller can get from
  // the manager to the network URL's extra methods.
  EXPECT_TRUE(VInetURL::Query(m->GetURL().Object()));
  // Redacting takes out the user and the password; the port, the path and the query stay.
  EXPECT_EQ(T(m->SaveToStringRedacted()), u"http://host:81/a/b?k=1");
  EXPECT_EQ(T(m->GetProtocol()), u"http");
  EXPECT_EQ(T(m->GetName()), u"b");
  EXPECT_EQ(m->GetPathDelimiter(), u'/');
  // Only the name goes: "/a/b?k=1" becomes "/a/?k=1". The query belongs to the URL, not to the
  // name, and survives the edit.
  EXPECT_EQ(m->RemoveName(), 0);
  EXPECT_EQ(T(m->SaveToString()), u"http://u:pw@host:81/a/?k=1");

  // A failed load drops the module.
  EXPECT_EQ(m->LoadFromString(U(u"")), -1);
  EXPECT_FALSE(m->GetURL());
  EXPECT_FALSE(m->SaveToString());
  // Other kinds save the same text redacted or not.
  ASSERT_EQ(m->LoadFromString(U(u"abc://x/y")), 0);
  EXPECT_EQ(T(m->SaveToStringRedacted()), u"abc://x/y");
}

// The last folder is the last segment that is not the name, so "/a" has none while "/a/b/" has
// "b". The path without the name is null when there is no name to take off. An archive segment
// such as "songs.zip::" counts as a folder and keeps its colons.
TEST_F(URLManagerTest, LastFolderAndPathWithoutName) {
  struct Row {
    std::u16string text, lastFolder, withoutName;
  } rows[] = {
      {u"http://host/a/b/c", u"b", u"/a/b/"},
      {u"http://host/a/b/", u"b", u"<null>"},
      {u"http://host/a", u"<null>", u"/"},
      {u"http://host/", u"<null>", u"<null>"},
      {u"zip://c/x.zip::dir/f", u"dir", u"c/x.zip::dir/"},
      {u"/m/songs.zip::track.mp3", u"songs.zip::", u"/m/"},
  };
  for (const Row& r : rows) {
    VURLManager m(VelmoraCreate);
    ASSERT_EQ(m->LoadFromString(U(r.text)), 0) << u8(r.text);
    EXPECT_EQ(T(m->GetLastFolder()), r.lastFolder) << u8(r.text);
    EXPECT_EQ(T(m->GetPathWithoutName()), r.withoutName) << u8(r.text);
  }
}

namespace {

// URL modules that record being asked and answer a fixed result.
std::vector<int> g_asked;

// The functions that create these modules take no arguments, so a fake's index and its answer have
// to be part of its type.
template <int kIndex, int kResult>
class RecordingURL
    : public CImplements1<IVelmoraURL, CVIDTemplate<GID_IVelmoraURL>, CSimpleVelmoraObject> {
 public:
  char16_t GetPathDelimiter() override { return u'|'; }
  int LoadFromString(IUString*) override {
    // Noted before the answer is given, so that modules which refuse show up in the order of the
    // search too.
    g_asked.push_back(kIndex);
    return kResult;
  }
  // The text carries the index, so saving through the manager shows which of the fakes it kept.
  VUString SaveToString() override { return U(AsciiToU16("module " + std::to_string(kIndex))); }
  // From here on the answers are fixed and only complete the interface; the search test looks at
  // the load and the saved text alone.
  VUString GetProtocol() override { return VUString(); }
  VUString GetName() override { return VUString(); }
  VUString GetPath() override { return VUString(); }
  VarBaseShort GetPathList() override { return VarBaseShort(); }
  bool IsFolder() override { return false; }
  int AddPath(IUString*) override { return 0; }
  int AddName(IUString*) override { return 0; }
  int RemoveName() override { return 0; }
  int RemoveLastPath() override { return 0; }
};

template <int kIndex, int kResult>
VVelmoraObject MakeRecording() {
  return VVelmoraObject(VelmoraToObject(static_cast<IVelmoraURL*>(VelmoraNew<RecordingURL<kIndex, kResult>>())));
}
// A creator that gives no object: the search must step over it, and nothing is recorded for it.
VVelmoraObject MakeNothing() { return VVelmoraObject(); }

}  // namespace

// Here -8 means "not my kind" and passes the text on; zero or more takes it, and any other
// negative result ends the search and is returned. In the first row module 0 answers -8, the empty
// creator is skipped, module 2 answers 3 and is kept, and module 3 is never asked. When all
// refuse, the result is -8; when no module could be asked, it is -1.
TEST_F(URLManagerTest, SearchStopsAtTheFirstTakerOrAnyFailureButNotThisKind) {
  struct Row {
    std::vector<CURLManager::PFNCreateURLModule> modules;
    int result;
    std::vector<int> asked;
    std::u16string kept;
  } rows[] = {
      {{&MakeRecording<0, -8>, &MakeNothing, &MakeRecording<2, 3>, &MakeRecording<3, 0>}, 3, {0, 2}, u"module 2"},
      {{&MakeRecording<0, -8>, &MakeRecording<1, -5>, &MakeRecording<2, 0>}, -5, {0, 1}, u"<null>"},
      {{&MakeRecording<0, -8>, &MakeRecording<1, -8>}, -8, {0, 1}, u"<null>"},
      {{&MakeNothing}, -1, {}, u"<null>"},
      {{}, -1, {}, u"<null>"},
  };
  for (Row& row : rows) {
    // The record is global and shared by all rows, so it has to be emptied before each search.
    g_asked.clear();
    // Built with the row's own list of creators, so the registered URL modules play no part.
    Var<CURLManager> m(VelmoraNew<CURLManager>(row.modules));
    EXPECT_EQ(m->LoadFromString(U(u"text")), row.result);
    EXPECT_EQ(g_asked, row.asked);
    EXPECT_EQ(T(m->SaveToString()), row.kept);
  }
}

TEST_F(URLManagerTest, GenericURLSegments) {
  struct Row {
    std::u16string text;
    int result;
    std::u16string segments;
    bool folder;
    std::u16string path, save;
  } rows[] = {
      {u"abc://a/b", 0, u"a|b", false, u"a/b", u"abc://a/b"},
      {u"zip://c/x.zip::dir/f", 0, u"c|x.zip::|dir|f", false, u"c/x.zip::dir/f", u"zip://c/x.zip::dir/f"},
      {u"z:///a.zip::b.zip::c", 0, u"a.zip::|b.zip::|c", false, u"/a.zip::b.zip::c", u"z:///a.zip::b.zip::c"},
      {u"s://a//b/", 0, u"a|b", true, u"a/b/", u"s://a/b/"},
      {u"s://", 0, u"", true, u"/", u"s:///"},
      {u"s://\\a\\b:", 0, u"a|b:", true, u"/a/b:/", u"s:///a/b:/"},
      {u"s://x.zip::", 0, u"x.zip::", true, u"x.zip::/", u"s://x.zip::/"},
      {u"http://a/b", -8, u"", false, u"", u""},
      {u"https://a/b", -8, u"", false, u"", u""},
      {u"ftp://a/b", -8, u"", false, u"", u""},
      {u"ftps://a/b", -8, u"", false, u"", u""},
      {u"://a", -8, u"", false, u"", u""},
      {u"/no/scheme", -8, u"", false, u"", u""},
      {u"", -13, u"", false, u"", u""},
  };
  for (const Row& r : rows) {
    Var<CGenericURL> g(VelmoraNew<CGenericURL>());
    ASSERT_EQ(g->LoadFromString(U(r.text)), r.result) << u8(r.text);
    // The remaining columns of a refused row are only fillers and are not compared.
    if (r.result < 0) continue;
    EXPECT_EQ(Segments(g->GetPathList()), r.segments) << u8(r.text);
    EXPECT_EQ(g->IsFolder(), r.folder) << u8(r.text);
    EXPECT_EQ(T(g->GetPath()), r.path) << u8(r.text);
    EXPECT_EQ(T(g->SaveToString()), r.save) << u8(r.text);
  }
}

// The edits run on one object, so their order matters. The codes differ by cause: -11 before any
// load, -1 when the URL's present state does not allow the edit, and -13 for an empty text.
TEST_F(URLManagerTest, GenericURLEdits) {
  Var<CGenericURL> g(VelmoraNew<CGenericURL>());
  // Never loaded.
  EXPECT_EQ(g->RemoveName(), -11);
  EXPECT_EQ(g->AddName(U(u"n")), -11);
  EXPECT_FALSE(g->GetPath());
  ASSERT_EQ(g->LoadFromString(U(u"abc://a/b")), 0);
  EXPECT_EQ(T(g->GetName()), u"b");
  EXPECT_EQ(g->AddPath(U(u"c")), -1);  // not a folder
  // "b" is still the name here, and folders can be added or removed only once it is gone.
  EXPECT_EQ(g->RemoveLastPath(), -1);
  EXPECT_EQ(g->RemoveName(), 0);
  EXPECT_TRUE(g->IsFolder());
  // The first removal left the folder "a", so there is no second name to take.
  EXPECT_EQ(g->RemoveName(), -1);
  EXPECT_EQ(g->AddPath(U(u"")), -13);
  EXPECT_EQ(g->AddPath(U(u"c/d")), 0);  // one segment, not split
  EXPECT_EQ(Segments(g->GetPathList()), u"a|c/d");
  EXPECT_TRUE(g->IsFolder());
  EXPECT_EQ(g->AddName(U(u"")), -13);
  EXPECT_EQ(g->AddName(U(u"f.txt")), 0);
  EXPECT_FALSE(g->IsFolder());
  // The saved text no longer shows that "c/d" was added as one segment; only the list does.
  EXPECT_EQ(T(g->SaveToString()), u"abc://a/c/d/f.txt");
  EXPECT_EQ(g->RemoveName(), 0);
  // Takes "c/d" away in one step, as the single segment it is, which leaves just "a".
  EXPECT_EQ(g->RemoveLastPath(), 0);
  EXPECT_EQ(T(g->SaveToString()), u"abc://a/");
  IVelmoraObject* o = VelmoraToObject(static_cast<IVelmoraURL*>(g.get()));
  for (uint32_t id : {1u, 107u, 19u, 20u}) EXPECT_NE(o->QueryInterfaceID(id), nullptr) << id;
  auto merit = Var<IVelmoraModuleMerit, CVIDTemplate<GID_IVelmoraModuleMerit>>::Query(o);
  EXPECT_EQ(merit->GetModuleMerit(), 5000);
}

TEST_F(URLManagerTest, FrontEndGetURLIsTheManagersURL) {
  VFileSystem fs(VelmoraCreate);
  ASSERT_TRUE(fs);
  for (std::u16string text : {u"/media/clip.mp4", u"rel/dir/", u"http://me:pw@host:8080/a/b?x=1",
                              u"/res/skin.zip::skin.xml", u"zip://c/x.zip::dir/f"}) {
    // The front end hands back the manager itself, not the module inside it, so the query for a
    // manager must succeed. Its content is then compared with a manager loaded here from the same
    // text.
    VURLManager got = VURLManager::Query(fs->GetURL(U(text)).get());
    ASSERT_TRUE(got) << u8(text);
    VURLManager built(VelmoraCreate);
    ASSERT_EQ(built->LoadFromString(U(text)), 0);
    EXPECT_EQ(T(got->SaveToString()), T(built->SaveToString())) << u8(text);
    EXPECT_EQ(ModuleName(got->GetURL().Object()), ModuleName(built->GetURL().Object())) << u8(text);
    EXPECT_EQ(Segments(got->GetPathList()), Segments(built->GetPathList())) << u8(text);
  }
  // An empty text still gives a manager, one without a module.
  VURLManager empty = VURLManager::Query(fs->GetURL(U(u"")).get());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->GetURL());
}

// The extension starts after the last dot and ends at the first question mark behind it; the face
// is all that stands before that dot. So "x.y?a?b" gives "y" and "x", but in "a.b?c.d" the last
// dot comes after the question mark, which therefore stays in the face "a.b?c".
TEST_F(URLManagerTest, ExtensionParser) {
  VExtensionParser p(VelmoraCreate);
  ASSERT_TRUE(p);
  VExtensionParser again(VelmoraCreate);
  EXPECT_EQ(p.get(), again.get());  // one shared instance
  struct Row {
    std::u16string name, extension, face;
  } rows[] = {
      {u"movie.avi", u"avi", u"movie"},
      {u"clip.mp4?token=1", u"mp4", u"clip"},
      {u"a.b?c.d", u"d", u"a.b?c"},
      {u"x.y?a?b", u"y", u"x"},
      {u"archive.tar.gz", u"gz", u"archive.tar"},
      {u"README", u"", u"README"},
      {u".profile", u"profile", u""},
      {u"Movie.AVI", u"AVI", u"Movie"},
      {u"name.", u"", u"name"},
      {u"", u"", u""},
  };
  for (const Row& r : rows) {
    // A name without a dot must give an empty extension, not a null one; T keeps the two apart.
    EXPECT_EQ(T(p->GetExtension(U(r.name))), r.extension) << u8(r.name);
    EXPECT_EQ(T(p->GetFace(U(r.name))), r.face) << u8(r.name);
  }
  // Joining the two halves puts the dot back, since neither of them holds it.
  EXPECT_EQ(T(p->GetFileName(p->GetFace(U(u"movie.avi")), p->GetExtension(U(u"movie.avi")))), u"movie.avi");
  EXPECT_FALSE(p->GetExtension(nullptr));
  EXPECT_FALSE(p->GetFace(nullptr));
  // One null half is enough to give null, whichever it is; no partial name is built.
  EXPECT_FALSE(p->GetFileName(U(u"a"), nullptr));
  EXPECT_FALSE(p->GetFileName(nullptr, U(u"b")));
}
