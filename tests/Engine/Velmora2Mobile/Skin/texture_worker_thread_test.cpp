// The texture's scaling worker under load: pictures swapped while the glyph paints, the
// worker dropped and made again, all while it scales. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "Engine/Velmora2Mobile/Skin/ControlServices.h"
#include "Engine/Velmora2Mobile/Skin/ControlTexture.h"
#include "tests/Engine/Velmora2Mobile/Skin/ControlTestKit.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {
namespace {

// Names of this process's threads.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  DIR* d = opendir("/proc/self/task");
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    std::getline(in, name);
    names.push_back(name);
  }
  closedir(d);
  return names;
}

bool HasThread(const std::string& name) {
  for (const std::string& n : ThreadNames())
    if (n == name) return true;
  return false;
}

// Whether the thread shows up (or, with gone, goes away): a new thread names itself once
// it runs.
bool ThreadSeen(const std::string& name, bool gone = false) {
  return WaitFor([&] { return HasThread(name) != gone; }, kHangBoundMs, 10);
}

class TextureWorker : public ControlTest {};

TEST_F(TextureWorker, PicturesSwappedWhilePaintingStayConsistent) {
  Var<CControlServices> hub(VelmoraNew<CControlServices>());
  const uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  std::vector<VVelmoraDIB> pictures;
  for (int i = 0; i < 3; ++i) pictures.push_back(Solid(160 + 40 * i, 90 + 10 * i, colours[i]));
  bitmaps->AddBitmap(US("poster"), pictures[0].get());
  Var<CControlTexture> proto =
      Load<CControlTexture>("<texture image='poster' property='poster' mode='stretch' async='true'/>");
  proto->SetServices(hub.get(), false);
  Var<CControlTexture> live = Live(proto.get(), SRect{0, 0, 64, 48});
  Var<CVelmoraCanvas> canvas = Canvas(64, 48, 0);
  for (int i = 0; i < 400; ++i) {
    const int k = i % 3;
    Set(u"poster.image", VelmoraToObject(pictures[size_t(k)].get()));
    ASSERT_EQ(live->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
    // Whatever the worker is doing, a paint shows the current picture.
    const uint32_t p = At(canvas.get(), 32, 24);
    for (int s = 0; s < 32; s += 8) {
      ASSERT_LE(std::abs(int((p >> s) & 0xFF) - int((colours[k] >> s) & 0xFF)), 2) << i << std::hex << " " << p;
    }
    if (i == 1) {
      EXPECT_TRUE(ThreadSeen("ControlTexture"));
    }
    if (i % 50 == 49) hub->Call(kGlyphServiceMemoryRelease);
    if (i % 7 == 0) hub->Call(kGlyphServiceAnimation);
  }
  ASSERT_TRUE(live->WaitForWorker(10000));
  EXPECT_EQ(live->ResultGeneration(), live->RequestGeneration());
  hub->Call(kGlyphServiceMemoryRelease);
  EXPECT_TRUE(ThreadSeen("ControlTexture", true)) << "released with the worker";
  live->SetCallback(static_cast<IVelmoraMobileGlyphCallback*>(nullptr));
  live = nullptr;
  proto = nullptr;
  hub = nullptr;
}

TEST_F(TextureWorker, DestroyingTheGlyphStopsAWorkerInTheMiddleOfAJob) {
  VVelmoraDIB big = Solid(1920, 1080, 0xFF336699);
  bitmaps->AddBitmap(US("big"), big.get());
  for (int round = 0; round < 20; ++round) {
    Var<CControlTexture> live =
        Live(Load<CControlTexture>("<texture image='big' mode='fit' async='true'/>").get(), SRect{0, 0, 300, 169});
    Var<CVelmoraCanvas> canvas = Canvas(300, 169, 0);
    live->OnPaint(canvas.get(), SPoint{}, nullptr);
    live->SetCallback(static_cast<IVelmoraMobileGlyphCallback*>(nullptr));
    live = nullptr;  // joins the worker, which may be scaling
  }
  EXPECT_TRUE(ThreadSeen("ControlTexture", true));
}

}  // namespace
}  // namespace velmora::test
