// What the TV application relies on of the skin engine, one row per operation, each on
// the real registered class: the property bank's settings-file form, skin loads with
// the caller's banks (server views), the key table and accelerators, and the service
// hub's numbers as the application sees them through its global callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/API/IAcceleratorsManager.h"
#include "Engine/API/IVelmoraMobileGlyphServices.h"
#include "Engine/API/IVelmoraMobileProperties.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"
#include "tests/support/OperationRows.h"
#include "tests/support/PropertyKit.h"
#include "tests/support/TestXMLCatalog.h"

namespace velmora::test {
namespace {

// A glyph-side service client that counts its calls.
class CountingClient : public CImplements1<IVelmoraMobileGlyphServicesCallback,
                                           CVIDTemplate<GID_IVelmoraMobileGlyphServicesCallback>, CVelmoraObject> {
 public:
  // Numbers are appended in arrival order and repeats are kept, so comparing the whole vector
  // checks which service was called, how often and in what sequence.
  void OnService(EVelmoraMobileGlyphService id) override { calls.push_back(int(id)); }
  std::vector<int> calls;
};

// Adds nothing to TVAppTest; the separate name only groups these tests in a suite of their own.
class TVSkinServicesTest : public TVAppTest {};

TEST_F(TVSkinServicesTest, SkinEngineRows) {
  // Each row is a description and a lambda that captures nothing, so a row creates its own
  // objects. An ASSERT that fails inside a lambda returns from that lambda only.
  RunOperationRows({
      {"property bank: integers by value, strings by reference, saved and read back in the settings-file form",
       [] {
         VVelmoraMobilePropertyManager bank(VelmoraCreate);
         ASSERT_TRUE(bank);
         VVelmoraObject n = IntValue(7), s = StrValue(u"main");
         EXPECT_EQ(bank->SetProperty(nullptr, UStr(u"manual-speed"), n), 0);
         EXPECT_EQ(bank->SetProperty(nullptr, UStr(u"currentPageSaved"), s), 0);
         // These two checks compare object identity, not content: the integer must come back as a
         // different object than the one stored, the string as the very same one.
         EXPECT_NE(bank->GetProperty(nullptr, UStr(u"manual-speed")).get(), n.get());
         EXPECT_EQ(bank->GetProperty(nullptr, UStr(u"currentPageSaved")).get(), s.get());
         VVelmoraXMLTag saved = bank->SaveToXML();
         ASSERT_TRUE(saved);
         EXPECT_EQ(u8(UView(saved->GetName())), "properties");
         VVelmoraMobilePropertyManager again(VelmoraCreate);
         EXPECT_EQ(again->LoadFromXML(saved, true), 0);
         // The text form carries the type as well as the value, so a 7 that came back from the XML
         // as a string would not match "i:7".
         EXPECT_EQ(ValueText(again->GetProperty(nullptr, UStr(u"manual-speed"))), "i:7");
         EXPECT_EQ(ValueText(again->GetProperty(nullptr, UStr(u"currentPageSaved"))), "s:main");
         EXPECT_EQ(again->CleanAll(), 0);
         EXPECT_FALSE(again->GetProperty(nullptr, UStr(u"manual-speed")));
       }},
      {"skin settings: a failed load answers none with the loader's message",
       [] {
         VVelmoraMobileSkinSettings settings(VelmoraCreate);
         VVelmoraMobilePlayerSettings player(VelmoraCreate);
         VUString error;
         // With a path and no parsed tag the loader has to open the file, which does not exist;
         // the reason comes back through the error argument.
         EXPECT_FALSE(settings->LoadSkin(UStr(u"/nonexistent/skin.xml"), player, &error, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr));
         ASSERT_TRUE(error);
         // rfind with position 0 can match only at the start, so this is a prefix test and the
         // rest of the message may vary.
         EXPECT_EQ(u8(UView(error)).rfind("Cannot create reader", 0), 0u) << u8(UView(error));
       }},
      {"skin settings: a parsed view takes its pictures from the caller's bank only, and its root is the "
       "translator of \"main\"",
       [] {
         const std::string view =
             "<skin><image name='poster' image='poster.png' store='true'/>"
             "<translator name='main' store='true' position='parent'/></skin>";
         VVelmoraXMLTag tag = ParseXMLDocument(view);
         VVelmoraMobileSkinSettings settings(VelmoraCreate);
         VVelmoraMobilePlayerSettings player(VelmoraCreate);
         VSmartBank images(VelmoraCreate);
         VUString error;
         // Here the path is null and the parsed tag takes its place; the image bank passed in has
         // had nothing added to it.
         VVelmoraMobileSkin skin =
             settings->LoadSkin(nullptr, player, &error, nullptr, nullptr, tag, images, nullptr, nullptr);
         ASSERT_TRUE(skin) << (error ? u8(UView(error)) : "");
         // The view declares "poster" with a file name, yet the lookup must find nothing, because
         // the caller's bank holds no such picture.
         EXPECT_FALSE(skin->GetImage(u"poster")) << "no file is read for a view";
         VVelmoraObject root = skin->GetStyle();
         ASSERT_TRUE(root);
         EXPECT_TRUE(root->QueryInterfaceID(GID_IVelmoraMobileStyle));
         EXPECT_TRUE(skin->GetStyleBank());
       }},
      {"key table: one shared instance by 385, ended by an empty name; accelerators answer 0 with the command "
       "on press and on release, -1 with 0 otherwise",
       [] {
         VAcceleratorsPlatformTable a(VelmoraCreate), b(VelmoraCreate);
         ASSERT_TRUE(a);
         EXPECT_EQ(a.get(), b.get());
         const SAcceleratorsMap* row = a->GetTable();
         ASSERT_TRUE(row);
         uint32_t f1 = 0;
         // The table comes without a length, so the empty name is the only stop. If no row is
         // called F1, the code stays 0 and the assertion after the loop ends the row.
         for (; row->name[0]; ++row)
           if (std::string(row->name) == "F1") f1 = row->code;
         ASSERT_NE(f1, 0u);
         VAcceleratorsManager keys(VelmoraCreate);
         uint32_t id = 1;
         EXPECT_EQ(keys->Accelerate(f1, true, id), 0);
         EXPECT_NE(id, 0u);
         const uint32_t pressed = id;
         EXPECT_EQ(keys->Accelerate(f1, false, id), 0);
         EXPECT_EQ(id, pressed);
         // The id still holds the F1 command from the release above, so reading 0 afterwards shows
         // that an unknown code overwrites it rather than leaving a stale command.
         EXPECT_EQ(keys->Accelerate(0x7FFFFFF0u, true, id), -1);
         EXPECT_EQ(id, 0u);
       }},
  });
}

TEST_F(TVSkinServicesTest, TheHubTellsTheApplicationWhichServicesAreWanted) {
  tv = NewTV();
  tv->Start(nullptr, nullptr, nullptr, eVelmoraMobilePlayerTypeTV);
  IVelmoraMobileGlyphServices* hub = tv->GetServices();
  ASSERT_TRUE(hub);
  Var<CountingClient> memory(VelmoraNew<CountingClient>()), screen(VelmoraNew<CountingClient>());
  // Each client registers for one service only, so a call routed to the wrong number would show up
  // in the other client's list.
  hub->RegisterCallback(memory, kGlyphServiceMemoryRelease);
  hub->RegisterCallback(screen, kGlyphServiceScreenChange);
  // Commands 792 and 793 call the hub's numbers 4 and 3.
  tv->OnID2(792, nullptr, nullptr);
  tv->OnID2(793, nullptr, nullptr);
  // Sent twice on purpose: the expected {3, 3} shows that repeated requests are delivered one by
  // one and not merged.
  tv->OnID2(793, nullptr, nullptr);
  EXPECT_EQ(memory->calls, std::vector<int>{4});
  EXPECT_EQ(screen->calls, (std::vector<int>{3, 3}));
  // The same command that reached the memory client before is sent again after this, and its count
  // must stay at 1.
  hub->UnregisterAll();
  tv->OnID2(792, nullptr, nullptr);
  EXPECT_EQ(memory->calls.size(), 1u);
  tv->Stop();
}

}  // namespace
}  // namespace velmora::test
