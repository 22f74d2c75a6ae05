// The skin loader and the skin settings over recording controls registered under the 25
// control tags: root checks, conditions, named styles placed and cloned, scoped colours
// and fonts, bitmap failures with an image bank, every loader message byte for byte, and
// loading skin files through the settings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Linux/VelmoraPlatformFolders.h"
#include "Engine/Velmora2Mobile/Skin/ControlBody.h"
#include "Engine/Velmora2Mobile/Skin/ControlFocus.h"
#include "Engine/Velmora2Mobile/Skin/MobileFocus.h"
#include "Engine/Velmora2Mobile/Skin/MobileGlyphParent.h"
#include "tests/Engine/Velmora2Mobile/Skin/SkinTestKit.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/PropertyKit.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

// Feeds small XML documents to the skin loader and checks what it asks of the controls, what it
// stores and which message it leaves. The fixture fills the registry row for the style interface
// with one factory per entry here, in this order, so the loader creates recording controls that
// write to one shared log. Tests compare either that log or the text Tree makes of a stored style;
// Load starts each document with a new skin, an empty log and no message. A derived fixture swaps
// in two real containers, then clones a loaded style, attaches it to a root and places it, to
// check layout and focus.
const char16_t* const kTags[] = {u"bitmap",  u"body",      u"gradient",   u"texture",      u"text",
                                 u"button",  u"slider",    u"state",      u"switch",       u"slideshow",
                                 u"sealbutton", u"translator", u"osdpanel", u"frame",        u"menu",
                                 u"browser", u"browserpages", u"pages",   u"glider",       u"focus",
                                 u"animator", u"control3d", u"cube",      u"dialog",       u"controlvideo"};

// A control that logs what the loader asks of it ("style text a", "place text a") and
// takes its children from the style server; an attribute "color" or "font" is read
// through the server.
class RecordingControl : public CMobileGlyphParent {
 public:
  // The tag is kept as a pointer, not copied, so it must outlive the control. The factories pass
  // literals out of kTags, which last for the whole run.
  RecordingControl(const char16_t* tag, TCallLog log) : m_tag(tag), m_log(std::move(log)) {}
  // A clone takes over the prototype's tag and writes to the same log. Cloning adds no entry of
  // its own, so a clone first shows up in the log when it is placed.
  RecordingControl(RecordingControl* prototype)
      : CMobileGlyphParent(prototype, false), m_tag(prototype->m_tag), m_log(prototype->m_log) {}
  VVelmoraMobileStyle CloneStyle() override { return VVelmoraMobileStyle(VelmoraNew<RecordingControl>(this)); }
  const char16_t* GetTagName() override { return m_tag; }
  // The base class reads its part first and its result seeds `result`. The colour and font lookups
  // get a pointer to it, so a name the server doesn't know turns into this method's return value
  // and ends the load. The log entry is written even when a lookup failed.
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override {
    int r = CMobileGlyphParent::LoadGlyphStyle(element, server);
    XRESULT result(r);
    if (VUString c = element->GetParameter(u"color")) server->GetColor(c, &result);
    if (VUString f = element->GetParameter(u"font")) server->GetFont(f, &result);
    // The children are complete by the time their parent's style is read, so the log runs from the
    // inside out: a body's "style body -" comes after the entries of the texts within it.
    VSmartTArray<VVelmoraMobileStyle> children = server->GetChilds();
    if (children) Clone(children);
    m_log->push_back("style " + u8(m_tag) + " " + GlyphName());
    return result;
  }
  int LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override {
    const int r = CMobileGlyphParent::LoadGlyphPosition(element, server);
    m_log->push_back("place " + u8(m_tag) + " " + GlyphName());
    return r;
  }
  // This is the `property` attribute, not `name`: `<text name='a'/>` logs as "style text -", while
  // `<text property='A'/>` gives "A".
  std::string GlyphName() {
    VUString n = GetPropertyName();
    return n ? u8(UView(n)) : "-";
  }
  // "name(child,child)" of the tree.
  std::string Tree() {
    // Walks the tree depth first. A control without children adds no parentheses, so a nameless
    // body with one text A reads "-(A)" and an empty one just "-".
    std::string out = GlyphName();
    VSmartTArray<VVelmoraMobileGlyph> children = GetChilds();
    if (!children || children->Count() == 0) return out;
    out += "(";
    for (int i = 0; i < children->Count(); ++i) {
      if (i) out += ",";
      // The child is asked for its style interface, and the pointer is then cast down to the
      // recording class without a check. Every node must therefore be a RecordingControl; a tree
      // with real containers has to go through Shape instead.
      out += static_cast<RecordingControl*>(static_cast<CMobileGlyphPosition*>(
                                                static_cast<IVelmoraMobileStyle*>(VelmoraFromObject<IVelmoraMobileStyle>(
                                                    children->GetIndexed(i)->QueryInterfaceID(GID_IVelmoraMobileStyle)))))
                 ->Tree();
    }
    return out + ")";
  }

 private:
  const char16_t* m_tag;
  TCallLog m_log;
};

// A recording control that can hold the focus (stands in for a button).
class FocusableRecording : public CExtendsAbstract1<RecordingControl, CMobileFocus> {
 public:
  typedef CExtendsAbstract1<RecordingControl, CMobileFocus> TBase;
  using TBase::TBase;
  // Needed again at this level: the inherited version would create a plain RecordingControl, and
  // the copy would lose the focus interface that a focus container looks for among its children.
  VVelmoraMobileStyle CloneStyle() override { return VVelmoraMobileStyle(VelmoraNew<FocusableRecording>(this)); }
};

class SkinLoaderTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    log = NewLog();
    std::vector<TestRegistry::Factory> factories;
    for (const char16_t* tag : kTags) {
      // The lambda needs a local copy, because naming the member in its body would capture `this`
      // instead. The copy refers to the same log, so clearing it through the fixture also clears
      // what the controls see.
      TCallLog l = log;
      factories.push_back([tag, l]() -> VarBaseShort {
        // A failed allocation gives an empty object rather than a call through null.
        RecordingControl* c = VelmoraNew<RecordingControl>(tag, l);
        return VarBaseShort(c ? c->QueryInterfaceID(GID_IVelmoraObject) : nullptr);
      });
    }
    registry->SetRow(GID_IVelmoraMobileStyle, factories);
    player = VVelmoraMobilePlayerSettings(VelmoraCreate);
    ASSERT_TRUE(player);
  }
  void ReleaseAll() override {
    skin = nullptr;
    player = nullptr;
    defines = nullptr;
    error = nullptr;
  }
  // Each name is stored as both key and value, so a define N satisfies `condition='N'` and also
  // turns `%N%` into "N". The comparator goes in before the first record, so that the keys are
  // compared as text from the start.
  VSmartBank Defines(std::initializer_list<const char16_t*> names) {
    VSmartBank bank(VelmoraCreate);
    Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
    bank->SetKeyComparator(comparator);
    for (const char16_t* n : names) bank->AddRecord(UStr(n).Object(), UStr(n).Object());
    return bank;
  }
  // Loads the document into a new skin; the message in `error`.
  int Load(const std::string& xml, ISmartBank* defs = nullptr, ISmartBank* images = nullptr) {
    // A new skin for every call keeps styles, fonts and colours of an earlier document out of the
    // next one, which lets a test load several in a row. A negative return means the load failed.
    skin = VVelmoraMobileSkin(VelmoraCreate);
    error = nullptr;
    log->clear();
    VVelmoraXMLTag root = ParseSkinXML(xml);
    // This check doesn't end the function: a document that fails to parse goes on as a null root,
    // which LoadSkin answers with -1.
    EXPECT_TRUE(root) << xml;
    return skin->LoadSkin(root, nullptr, nullptr, nullptr, player, &error, nullptr, nullptr, fixpoint<8>(256), defs,
                          nullptr, images, nullptr);
  }
  // Gives "none" when the skin holds no style of that name, which differs from "-", a style that
  // exists but has neither a property name nor children.
  std::string Tree(const char16_t* style) {
    VVelmoraMobileStyle s = skin->GetStyle(style);
    if (!s) return "none";
    return static_cast<RecordingControl*>(static_cast<CMobileGlyphPosition*>(s.get()))->Tree();
  }
  std::string Error() { return u8(Text(error)); }

  TCallLog log;
  VVelmoraMobilePlayerSettings player;
  VVelmoraMobileSkin skin;
  VSmartBank defines;
  VUString error;
};

// The required versions sit on both sides of the limit: 2200 loads and 2201 is refused. The
// platform name is compared with its case, so "V2M" passes and "v2m" doesn't.
TEST_F(SkinLoaderTest, RootChecksCompareVersionAndPlatform) {
  EXPECT_GE(Load("<skin name='N' version='1.2' requiredVersion='2200'/>"), 0);
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(u8(Text(skin->GetSkinName())), "N");
  EXPECT_EQ(u8(Text(skin->GetSkinVersion())), "1.2");
  EXPECT_EQ(Load("<skin requiredVersion='2201'/>"), -1);
  EXPECT_EQ(Error(), "Skin requires newer version of the player");
  EXPECT_GE(Load("<skin platform='V2M'/>"), 0);
  EXPECT_EQ(Load("<skin platform='v2m'/>"), -1);
  EXPECT_EQ(Error(), "Skin is incompatible with current platform");
  // Without player settings neither check has anything to compare with.
  player = nullptr;
  EXPECT_GE(Load("<skin platform='v2m' requiredVersion='99999'/>"), 0);
  EXPECT_EQ(Error(), "");
  // A null root is refused as well, even with no player settings to check against.
  EXPECT_EQ(skin->LoadSkin(nullptr, nullptr, nullptr, nullptr, player, &error, nullptr, nullptr, fixpoint<8>(256),
                           nullptr, nullptr, nullptr, nullptr),
            -1);
}

// `<else/>` is an empty marker among the children of `<if>`, not a wrapper: what follows it, up to
// the next marker or the end, is its branch.
TEST_F(SkinLoaderTest, ConditionsLoadExactlyOneBranch) {
  const std::string ifElse =
      "<skin><body name='top' store='true' position='parent'>"
      "<if condition='x'><text property='A' position='parent'/><else/><text property='B' position='parent'/></if>"
      "</body></skin>";
  EXPECT_GE(Load(ifElse, Defines({u"x"})), 0);
  EXPECT_EQ(Tree(u"top"), "-(A)");
  EXPECT_GE(Load(ifElse, Defines({u"y"})), 0);
  EXPECT_EQ(Tree(u"top"), "-(B)");
  // A null bank differs from one that lacks the name: with {y} the else branch loads, with null
  // not even that one does.
  EXPECT_GE(Load(ifElse, nullptr), 0);  // no defines at all: neither
  EXPECT_EQ(Tree(u"top"), "-");
  const std::string chain =
      "<skin><body name='top' store='true' position='parent'><if condition='a'><text property='A' position='parent'/>"
      "<else condition='!b'/><text property='B' position='parent'/><else/><text property='C' position='parent'/>"
      "</if></body></skin>";
  // The first branch that holds wins. With {a} that is A; with {z}, `a` fails and `!b` holds,
  // giving B; with {b} both fail, which leaves the bare else and C.
  EXPECT_GE(Load(chain, Defines({u"a"})), 0);
  EXPECT_EQ(Tree(u"top"), "-(A)");
  EXPECT_GE(Load(chain, Defines({u"z"})), 0);
  EXPECT_EQ(Tree(u"top"), "-(B)");
  EXPECT_GE(Load(chain, Defines({u"b"})), 0);
  EXPECT_EQ(Tree(u"top"), "-(C)");
  // An `<if>` without a condition counts as true, here with a bank that exists but is empty.
  EXPECT_GE(Load("<skin><body name='top' store='true' position='parent'><if><text property='T' position='parent'/>"
                 "</if></body></skin>",
                 Defines({})),
            0);
  EXPECT_EQ(Tree(u"top"), "-(T)");
}

// The style of `n` is read once and then placed three times, so the expected log has a single
// "style text" entry and three "place text" ones. The name is known to `style` and `use` during
// the load, but GetStyle finds a style afterwards only if it was marked `store='true'`.
TEST_F(SkinLoaderTest, NamedStylesArePlacedSharedAndCloned) {
  EXPECT_GE(Load("<skin><text name='n' property='shared'/>"
                 "<body name='top' store='true' position='parent'>"
                 "<text style='n' position='parent'/><text style='n' position='parent'/><text use='n' position='parent'/>"
                 "</body></skin>"),
            0);
  VVelmoraMobileStyle top = skin->GetStyle(u"top");
  ASSERT_TRUE(top);
  VSmartTArray<VVelmoraMobileGlyph> children =
      VVelmoraMobileGlyphParent::Query(top.Object())->GetChilds();
  ASSERT_EQ(children->Count(), 3);
  // The prototype itself first; once the list holds it, a clone; `use` shares it again.
  EXPECT_NE(children->GetIndexed(0).get(), children->GetIndexed(1).get());
  // Sharing means the very same object sits in the list twice, so a change to the first child is
  // also a change to the third.
  EXPECT_EQ(children->GetIndexed(0).get(), children->GetIndexed(2).get());
  EXPECT_EQ(Tree(u"top"), "-(shared,shared,shared)");
  // A named element is not placed; top-level elements are styles only.
  EXPECT_EQ(*log, (std::vector<std::string>{"style text shared", "place text shared", "place text shared",
                                            "place text shared", "style body -"}));
  EXPECT_FALSE(skin->GetStyle(u"n"));  // not stored
}

// A colour or font defined inside a body can be used by the elements in it, but is gone for the
// body's later siblings. The same `<text color='c'>` therefore loads in the first document and
// fails in the second.
TEST_F(SkinLoaderTest, DefinitionsInsideAControlEndWithIt) {
  EXPECT_GE(Load("<skin><body name='a' position='parent'><color name='c' color='#FF0000'/>"
                 "<text color='c' position='parent'/></body></skin>"),
            0);
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(Load("<skin><body name='a' position='parent'><color name='c' color='#FF0000'/></body>"
                 "<text name='t' color='c'/></skin>"),
            -1);
  EXPECT_EQ(Error(), "Color isn't defined< c>");
  EXPECT_EQ(Load("<skin><body name='a' position='parent'><font name='f' font='Sans' fontHeight='12'/></body>"
                 "<text name='t' font='f'/></skin>"),
            -1);
  EXPECT_NE(Error().find("f"), std::string::npos);
  // Within one scope a second definition doesn't replace the first, even if it names another face
  // and height; the load stops there.
  EXPECT_EQ(Load("<skin><font name='f' font='Sans' fontHeight='12'/><font name='f' font='Serif' fontHeight='10'/>"
                 "</skin>"),
            -1);
  EXPECT_EQ(Error(), "Font is already defined: <f>");
  EXPECT_EQ(Load("<skin><font name='f' font='Sans'/></skin>"), -1);
  EXPECT_EQ(Error(), "Undefined parameter: fontHeight");
}

TEST_F(SkinLoaderTest, AFontThePlatformCannotMakeStopsTheLoad) {
  // A height that comes to 0 or less after scaling makes no platform font.
  for (const char* height : {"0", "-3"}) {
    SCOPED_TRACE(height);
    EXPECT_EQ(Load(std::string("<skin><font name='f' font='Sans' fontHeight='") + height +
                   "'/><text name='after'/></skin>"),
              -1);
    // The message names the requested face, not the name the skin gave the font. The empty log
    // shows that the text after it was never reached.
    EXPECT_EQ(Error(), "Can't create font: <Sans>");
    EXPECT_TRUE(log->empty());
  }
  // An unknown face is not a failure: the platform stands another in for it.
  EXPECT_GE(Load("<skin><font name='f' font='NoSuchFace' fontHeight='12'/></skin>"), 0);
  EXPECT_EQ(Error(), "");
}

TEST_F(SkinLoaderTest, MessagesAndTheFirstFailureStopsTheWalk) {
  struct Case {
    const char* xml;
    const char* message;
  };
  // The last case fails because an element without a name is placed at once and so needs a
  // geometry. A named one is only kept as a style, which is why `<text name='n'/>` gets by without
  // a position.
  const Case cases[] = {
      {"<skin><body name='x' position='parent'><text style='zz' position='parent'/></body></skin>",
       "Style isn't defined< zz>"},
      {"<skin><text name='n'/><text name='n'/></skin>", "Style is already defined< n>"},
      {"<skin><body name='b' position='parent'><text parameter='p' position='parent'/>"
       "<text parameter='p' position='parent'/></body></skin>",
       "parameter is already defined< p>"},
      {"<skin><body name='b'><text/></body></skin>", "Can't determine geometry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(Load(c.xml), -1);
    EXPECT_EQ(Error(), c.message);
  }
  // Nothing after the failing element is read; unknown tags are ignored.
  EXPECT_EQ(Load("<skin><unknown/><text name='a'/><text style='zz'/><text name='b'/></skin>"), -1);
  // Only the text `a` was read: `<unknown/>` left no trace, `zz` failed before a control was
  // styled, and `b` comes after the failure.
  EXPECT_EQ(*log, (std::vector<std::string>{"style text -"}));
}

// The same document is loaded twice, so the bank is the only difference. Load clears the log, and
// its one entry thus belongs to the second run and shows that the walk went on past the missing
// picture.
TEST_F(SkinLoaderTest, WithAnImageBankAFailingBitmapDoesNotStopTheLoad) {
  const std::string xml = "<skin><image name='p' image='missing.png'/><text name='after'/></skin>";
  EXPECT_EQ(Load(xml), -1);
  VSmartBank images(VelmoraCreate);
  EXPECT_GE(Load(xml, nullptr, images), 0);
  EXPECT_EQ(*log, (std::vector<std::string>{"style text -"}));
  // A second style of the same name replaces the first when reloading.
  EXPECT_GE(Load("<skin><text name='n' store='true' property='1'/><text name='n' property='2'/></skin>", nullptr, images),
            0);
}

// Goes through the settings object, which opens and parses the file itself, so the failures before
// the loader starts have messages of their own: one for a file that can't be opened and one for
// XML that doesn't parse.
TEST_F(SkinLoaderTest, SettingsLoadFilesAndKeepTheirDefines) {
  VVelmoraMobileSkinSettings settings(VelmoraCreate);
  ASSERT_TRUE(settings);
  // The process id in the folder name keeps test processes that run at the same time out of each
  // other's files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("velmora-skin-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string good = (dir / "skin.xml").string(), bad = (dir / "bad.xml").string();
  WriteFileBytes(good,
                 "<skin name='S'><body name='top' store='true' position='parent'><if condition='N'>"
                 "<text property='%N%' position='parent'/></if></body></skin>");
  WriteFileBytes(bad, "<skin><body></skin>");
  VUString message;
  EXPECT_FALSE(settings->LoadSkin(UStrFromUtf8((dir / "none.xml").c_str()), player, &message, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(u8(Text(message)), "Cannot create reader " + (dir / "none.xml").string());
  EXPECT_FALSE(settings->LoadSkin(UStrFromUtf8(bad.c_str()), player, &message, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
  EXPECT_EQ(u8(Text(message)), "Cannot parse xml");

  // Cleared so that the failure text printed below can't be the message of the bad file above.
  message = nullptr;
  VVelmoraMobileSkin loaded =
      settings->LoadSkin(UStrFromUtf8(good.c_str()), player, &message, nullptr, nullptr, nullptr, nullptr,
                         Defines({u"N"}), nullptr);
  ASSERT_TRUE(loaded) << u8(Text(message));
  skin = loaded;
  // The define did two things here: it let the `<if>` through and it replaced `%N%` in the
  // property name.
  EXPECT_EQ(Tree(u"top"), "-(N)");
  // The define passed once stays for the next load.
  skin = settings->LoadSkin(UStrFromUtf8(good.c_str()), player, &message, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr);
  ASSERT_TRUE(skin);
  EXPECT_EQ(Tree(u"top"), "-(N)");
  EXPECT_EQ(settings->AddDefine(UStr(u"M")), 0);
  // A root that fails its checks gives null and the loader's message.
  EXPECT_FALSE(settings->LoadSkin(nullptr, player, &message, nullptr, nullptr, ParseSkinXML("<skin platform='X'/>"),
                                  nullptr, nullptr, nullptr));
  EXPECT_EQ(u8(Text(message)), "Skin is incompatible with current platform");
  std::filesystem::remove_all(dir);
}


// The project's test skin as the build makes it: the folder beside the build's skin
// archive, and the archive in the tests' resources folder, which the tests give the
// programs they run.
std::string TestSkinFolder() { return BuildTreePath("skin"); }
std::string TestResourcesSkinArchive() { return BuildTreePath("share/velmoratv-test/skin.zip"); }

// Both paths lead to the same skin: a plain file in a folder, and an entry of an archive, with
// "::" between the archive's path and the entry's name.
TEST_F(SkinLoaderTest, TheTestSkinLoadsFromItsFolderAndFromItsArchive) {
  const std::string archive = TestResourcesSkinArchive();
  // Checked first, so that an archive the build didn't make is reported as such and not as a
  // loader failure.
  ASSERT_TRUE(std::filesystem::exists(archive)) << archive;
  for (const std::string& path : {TestSkinFolder() + "/test-skin/skin.xml", archive + "::skin.xml"}) {
    SCOPED_TRACE(path);
    VVelmoraMobileSkinSettings settings(VelmoraCreate);
    VUString message;
    skin = settings->LoadSkin(UStrFromUtf8(path.c_str()), player, &message, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_TRUE(skin) << u8(Text(message));
    EXPECT_EQ(u8(Text(message)), "");
    EXPECT_EQ(u8(Text(skin->GetSkinName())), "VelmoraTest");
    const std::pair<const char16_t*, SSize> pictures[] = {
        {u"logo", SSize{32, 16}}, {u"photo", SSize{64, 48}}, {u"icon", SSize{12, 10}}};
    for (const auto& [name, size] : pictures) {
      VVelmoraDIB image = skin->GetImage(name);
      ASSERT_TRUE(image) << u8(name);
      EXPECT_EQ((SSize{image->GetWidth(), image->GetHeight()}), size) << u8(name);
    }
    EXPECT_EQ(Tree(u"layout"), "-(caption)");
    // The last two: the unnamed caption strip and corner grip the window is dragged by.
    EXPECT_EQ(Tree(u"main"), "-(-(caption),caption,mainBrowser,screen,-,-)");
    EXPECT_TRUE(skin->GetContextMenuStyle());
    EXPECT_FALSE(skin->GetSortMenuStyle());
    // The fixture's member would otherwise hold the skin past the end of this pass, when the
    // settings object that loaded it goes away.
    skin = nullptr;
  }
}

// The real "body" and "focus" containers in the registry's row, with recording controls
// under the other tags and a focusable one under "button".
class SkinLoaderContainersTest : public SkinLoaderTest {
 protected:
  // The base goes first because the factories below copy its log. The row set here then takes the
  // place of the one the base set for the same interface.
  void SetUp() override {
    SkinLoaderTest::SetUp();
    std::vector<TestRegistry::Factory> factories;
    for (const char16_t* tag : kTags) {
      // Held as a string so that the comparisons below look at the characters; `==` on the bare
      // pointers would compare addresses. The pointer is captured too, because the recording
      // controls keep it.
      const std::u16string t = tag;
      TCallLog l = log;
      factories.push_back([tag, t, l]() -> VarBaseShort {
        IVelmoraMobileStyle* style = nullptr;
        if (t == u"body")
          style = VelmoraNew<CControlBody>();
        else if (t == u"focus")
          style = VelmoraNew<CControlFocus>();
        else if (t == u"button")
          style = VelmoraNew<FocusableRecording>(tag, l);
        else
          style = VelmoraNew<RecordingControl>(tag, l);
        return VarBaseShort(style ? VelmoraToObject(style)->QueryInterfaceID(GID_IVelmoraObject) : nullptr);
      });
    }
    registry->SetRow(GID_IVelmoraMobileStyle, factories);
  }
  // The live tree was handed the root as a bare pointer, so it is detached first, then dropped,
  // and only then is the root let go. The base releases the skin and the player settings last.
  void ReleaseAll() override {
    if (live) live->SetCallback(nullptr);
    live = nullptr;
    root = nullptr;
    SkinLoaderTest::ReleaseAll();
  }
  // "name[tag](children)" of a live tree, through the glyph interfaces only.
  static std::string Shape(IVelmoraMobileGlyph* g) {
    // Each step asks the object for an interface instead of casting to a class, so real containers
    // and recording controls can be mixed. A glyph without a style interface shows as "[?]", one
    // without a parent interface as a leaf.
    IVelmoraObject* o = VelmoraToObject(g);
    auto* style = VelmoraFromObject<IVelmoraMobileStyle>(o->QueryInterfaceID(GID_IVelmoraMobileStyle));
    std::string out = GlyphName(g) + "[" + (style ? u8(style->GetTagName()) : "?") + "]";
    auto* parent = VelmoraFromObject<IVelmoraMobileGlyphParent>(o->QueryInterfaceID(GID_IVelmoraMobileGlyphParent));
    VSmartTArray<VVelmoraMobileGlyph> children = parent ? parent->GetChilds() : VSmartTArray<VVelmoraMobileGlyph>();
    if (!children || children->Count() == 0) return out;
    out += "(";
    for (int i = 0; i < children->Count(); ++i) out += (i ? "," : "") + Shape(children->TGetIndexed(i).get());
    return out + ")";
  }
  // An unknown name gives a rectangle that no expected position equals, so the comparison fails
  // with both values printed instead of a null being used.
  SRect At(const char16_t* name) {
    VVelmoraMobileGlyph g = live->FindGlyph(UStr(name), true);
    return g ? g->GetPosition() : SRect{-1, -1, -1, -1};
  }

  Var<RecordingRoot> root;
  VVelmoraMobileStyle live;
};

// Positions are in the window's coordinates, not the parent's. At 200 x 100 the bar runs from (0,
// 20) to (200, 100), and b2, offset (50, 0) in it with a size of 40 x 20, lands at (50, 20)-(90,
// 40).
TEST_F(SkinLoaderContainersTest, ContainersTakeTheirChildrenLayThemOutAndGatherTheFocus) {
  const std::string xml =
      "<skin><body name='main' store='true' property='main' position='parent'>"
      "<text property='label' topleft='TL(0,0)' bottomright='TR(0,20)'/>"
      "<focus property='bar' topleft='TL(0,20)' bottomright='BR(0,0)'>"
      "<button property='b1' topleft='TL(0,0)' prefSize='40,20'/>"
      "<text property='note' topleft='TL(0,30)' prefSize='40,20'/>"
      "<button property='b2' topleft='TL(50,0)' prefSize='40,20'/>"
      "</focus></body></skin>";
  ASSERT_GE(Load(xml), 0) << Error();
  VVelmoraMobileStyle main = skin->GetStyle(u"main");
  ASSERT_TRUE(main);
  EXPECT_EQ(Shape(main.get()),
            "main[body](label[text],bar[focus](b1[button],note[text],b2[button]))");

  // A live copy, attached to a window object and placed, lays its children out.
  live = main->CloneStyle();
  ASSERT_TRUE(live);
  EXPECT_EQ(Shape(live.get()), Shape(main.get()));
  root = VelmoraNew<RecordingRoot>();
  live->SetCallback(root.get());
  live->SetPosition(SRect{0, 0, 200, 100}, false);
  EXPECT_EQ(At(u"label"), (SRect{0, 0, 200, 20}));
  EXPECT_EQ(At(u"bar"), (SRect{0, 20, 200, 100}));
  EXPECT_EQ(At(u"b1"), (SRect{0, 20, 40, 40}));
  EXPECT_EQ(At(u"b2"), (SRect{50, 20, 90, 40}));
  // Placing the same tree again has to lay it out anew: the edges tied to the right and bottom
  // follow to 300 and 120, while the label keeps its height of 20.
  live->SetPosition(SRect{0, 0, 300, 120}, false);
  EXPECT_EQ(At(u"label"), (SRect{0, 0, 300, 20}));
  EXPECT_EQ(At(u"bar"), (SRect{0, 20, 300, 120}));

  // The focus container gathered the two buttons (not the text) and focused the first;
  // a right key moves the focus along the row.
  VVelmoraMobileGlyph bar = live->FindGlyph(UStr(u"bar"), true);
  auto* focus = dynamic_cast<CControlFocus*>(VelmoraToObject(bar.get()));
  ASSERT_NE(focus, nullptr);
  // The text `note` stands between the buttons in the document but isn't a member, so index 1 is
  // b2 and one key press reaches it.
  EXPECT_EQ(focus->MemberCount(), 2);
  EXPECT_EQ(focus->FocusedIndex(), 0);
  EXPECT_EQ(focus->OnAction(SPoint{0, 0}, SInterAction(kGlyphActionKeyDown, 0x10)), kGlyphActionTaken);
  EXPECT_EQ(focus->FocusedIndex(), 1);
  VVelmoraMobileFocus focused = focus->GetFocused();
  ASSERT_TRUE(focused);
  EXPECT_EQ(GlyphName(VVelmoraMobileGlyph::Query(focused.Object()).get()), "b2");
}

}  // namespace
}  // namespace velmora::test
