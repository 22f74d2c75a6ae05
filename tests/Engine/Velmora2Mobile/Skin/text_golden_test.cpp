// The text control with a real font (DejaVu Sans through FreeType): one golden picture
// per wrap mode, our own, kept in tests/data/skin/text-goldens and compared with
// ImageMagick's compare. VELMORA_UPDATE_GOLDENS=1 writes them again (after a deliberate
// change of the drawing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Engine/API/IVelmoraMobileSkinBanks.h"
#include "Engine/Velmora2Mobile/Skin/ControlText.h"
#include "Engine/Velmora2Mobile/Skin/MobileStyleServer.h"
#include "tests/Engine/Velmora2Mobile/Skin/SkinTestKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

// The goldens are drawn with the plain blend: no OSD accelerator.
class TextGoldens : public RegistryTest {};

TEST_F(TextGoldens, OnePicturePerWrapMode) {
  Var<CMobileStyleServer> server(VelmoraNew<CMobileStyleServer>());
  VVelmoraMobileSkinColorBank colours(VelmoraCreate);
  Var<IVelmoraComparator, CVIDTemplate<GID_IUStringComparator>> cmp(VelmoraCreate);
  VSmartBank fonts(VelmoraCreate);
  fonts->SetKeyComparator(cmp.get());
  IVelmoraDDBCanvas* fontServer = server->GetFontServer();
  ASSERT_TRUE(fontServer);
  VVelmoraFont font = fontServer->CreateNewFont(US("DejaVu Sans"), 13, 1, 0, 0, 0, eFontQualityNormal);
  ASSERT_TRUE(font);
  fonts->AddRecord(VelmoraToObject(US("f").get()), VelmoraToObject(font.get()));
  server->SetBanks(colours.get(), nullptr, nullptr, fonts.get(), nullptr);
  const bool update = getenv("VELMORA_UPDATE_GOLDENS") != nullptr;
  const int w = 150, h = 48;
  for (const char* mode : {"none", "paragraph", "force", "forceHeight"}) {
    SCOPED_TRACE(mode);
    Var<CControlText> text(VelmoraNew<CControlText>());
    VVelmoraXMLTag element = FirstElement(
        std::string("<text font='f' color='#FFFFFFFF' shadow='#FF0060A0' halign='center' wrap='") + mode +
        "' defaultValue='Tonight: the late film, a drama in three acts\\nthen news-at-ten/weather and more'/>");
    ASSERT_EQ(text->LoadGlyphStyle(element.get(), server.get()), 0) << u8(Text(server->GetErrorText()));
    text->SetPosition(SRect{0, 0, w, h}, false);
    VVelmoraCanvas canvas(VelmoraCreate);
    ASSERT_EQ(canvas->Init(w, h, 0, nullptr, 0), 0);
    canvas->FillColor(SRect{0, 0, w, h}, SRGBColor{32, 16, 0, 255});
    ASSERT_EQ(text->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
    std::ostringstream dump;
    dump << w << " " << h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const SRGBColor p = canvas->ScanLine(y)[x];
        char word[16];
        snprintf(word, sizeof word, " 0x%02X%02X%02X%02X", p.a, p.r, p.g, p.b);
        dump << word;
      }
    const std::string golden = SourceTreePath(std::string("tests/data/skin/text-goldens/") + mode + ".png");
    const std::string tool = "/usr/bin/python3 " + SourceTreePath("tools/skin/pixel_golden.py");
    const std::string raw = BuildTreePath(std::string("testdata/text-golden-") + mode + ".txt");
    const std::string drawn = BuildTreePath(std::string("testdata/text-golden-") + mode + ".png");
    std::ofstream(raw) << dump.str();
    RunCommand(tool + " write " + (update ? golden : drawn) + " < " + raw);
    if (update) RunCommand(tool + " write " + drawn + " < " + raw);
    // ImageMagick counts the pixels that differ at all ("AE", no fuzz); a size mismatch or
    // a missing golden is an error it reports instead of a count.
    const std::string differ = RunCommand("compare -metric AE " + golden + " " + drawn + " null: 2>&1");
    EXPECT_EQ(differ, "0") << "pixels that differ from " << golden;
    int lit = 0;
    std::istringstream got(dump.str());
    int gw = 0, gh = 0;
    got >> gw >> gh;
    for (int i = 0; i < gw * gh; ++i) {
      std::string b;
      got >> b;
      lit += b != "0xFF001020";
    }
    EXPECT_GT(lit, 100) << "the text drew something";
  }
  server->ReleaseBanks();
}

}  // namespace
}  // namespace velmora::test
