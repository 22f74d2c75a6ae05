// The channel model's rebuild of a 300-channel list: every entry new (each row's item
// built and its two icons composed from a 64 x 48 logo, a tenth of them locked), and the
// same list again (the change test keeps every item); both against pixman compositing
// the same three padded bitmaps a row (the icon, the glow and shadow passes as offset
// composites, the lock square scaled in) as a floor.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Plugins/ContentLocation/ContentLocation.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Channels.h"
#include "bench/support/BenchMain.h"
#include "bench/support/BenchServices.h"
#include "tests/support/StubLocation.h"

namespace {

constexpr int kChannels = 300, kLogoW = 64, kLogoH = 48, kPad = 8;

class BenchLocation : public StubLocation {
 public:
  BenchLocation(std::u16string id, IVelmoraImage* logo, int lock) : m_id(std::move(id)), m_logo(logo), m_lock(lock) {}
  const char16_t* GetLocationTypeID() override { return u"bench"; }
  VUString GetFullURL() override { return UStr(u"xttpt://127.0.0.1/live"); }
  VUString GetLocationID() override { return UStr(m_id.c_str()); }
  VUString GetLocationName() override { return UStr(m_id.c_str()); }
  int GetLock() override { return m_lock; }
  int GetLocationType() override { return 2; }
  VVelmoraImage GetLogo(IVelmoraContentLocationHelper*) override { return m_logo; }
  int GetCAPS() override { return 0x0A; }
  const char* GetModuleName() override { return "BenchLocation"; }

 private:
  std::u16string m_id;
  VVelmoraImage m_logo;
  int m_lock;
};

VVelmoraDIB Logo(int seed) {
  VVelmoraDIB dib(VelmoraCreate);
  dib->Init(kLogoW, kLogoH, 1, nullptr, 0);
  for (int y = 0; y < kLogoH; ++y)
    for (int x = 0; x < kLogoW; ++x) {
      SRGBColor& p = dib->ScanLine(y)[x];
      p = SRGBColor{uint8_t(x * 4 + seed), uint8_t(y * 5), uint8_t(seed * 3), uint8_t((x + y) % 9 ? 255 : 0)};
    }
  return dib;
}

// Two lists of the same logos under different ids, and the model that shows them.
struct Lists {
  Var<CVelmoraTV_Channels> model;
  VSmartArray first, second;
  std::vector<VVelmoraDIB> logos;

  Lists() : model(VelmoraNew<CVelmoraTV_Channels>(CVelmoraTV_Channels::kModeTV)), first(VelmoraCreate), second(VelmoraCreate) {
    for (int i = 0; i < kChannels; ++i) logos.push_back(Logo(i));
    for (VSmartArray* list : {&first, &second})
      for (int i = 0; i < kChannels; ++i) {
        std::u16string id = (list == &first ? u"a" : u"b") + std::u16string(1, char16_t(u'0' + i % 10)) +
                            std::u16string(1, char16_t(u'0' + i / 10 % 10)) + std::u16string(1, char16_t(u'0' + i / 100));
        Var<BenchLocation> l(VelmoraNew<BenchLocation>(id, logos[size_t(i)].get(), i % 10 == 0 ? 0 : -1));
        VVelmoraMobileBrowserItem item(VelmoraCreate);
        item->SetLocation(l.get());
        (*list)->Add(item.Object());
      }
  }
  // The list arrives with the current sign: 0 when the model rebuilt.
  int Arrive(ISmartArray* list) {
    VVelmoraMediaEventFactory factory(VelmoraCreate);
    VVelmoraEvent e(factory->CreateEvent_GetSublocationsLoaded(list).get());
    VVelmoraEvent signed_ = e->ChangeSign(model->GetSign(CVelmoraTV_Channels::kSignList));
    return model->SendEvent(signed_);
  }
};

void BM_AllChanged(benchmark::State& state) {
  EnsureBenchServices();
  Lists lists;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    if (lists.Arrive(flip ? lists.first : lists.second) != 0) state.SkipWithError("not rebuilt");
  }
}
BENCHMARK(BM_AllChanged)->Name("Rebuild300Channels/ours")->Unit(benchmark::kMillisecond);

void BM_NoneChanged(benchmark::State& state) {
  EnsureBenchServices();
  Lists lists;
  lists.Arrive(lists.first);
  for (auto _ : state)
    if (lists.Arrive(lists.first) != 1) state.SkipWithError("rebuilt");
}
BENCHMARK(BM_NoneChanged)->Name("SameList300Channels/ours")->Unit(benchmark::kMicrosecond);

// The three padded bitmaps of every row, composed with pixman.
void Pixman300(const std::vector<std::vector<uint32_t>>& logos, const std::vector<uint32_t>& lock) {
  const int W = kLogoW + 2 * kPad, H = kLogoH + 2 * kPad;
  const int side = std::min(3 * W / 4, 3 * H / 4);
  pixman_color_t white{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, shadow{0, 0, 0, 0xA0A0};
  pixman_image_t* whiteFill = pixman_image_create_solid_fill(&white);
  pixman_image_t* shadowFill = pixman_image_create_solid_fill(&shadow);
  pixman_image_t* lockImage =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, 8, 8, const_cast<uint32_t*>(lock.data()), 8 * 4);
  pixman_transform_t scale;
  pixman_transform_init_scale(&scale, pixman_double_to_fixed(8.0 / side), pixman_double_to_fixed(8.0 / side));
  pixman_image_set_transform(lockImage, &scale);
  pixman_image_set_filter(lockImage, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (size_t i = 0; i < logos.size(); ++i) {
    pixman_image_t* icon =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kLogoW, kLogoH, const_cast<uint32_t*>(logos[i].data()), kLogoW * 4);
    pixman_image_t* a = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, nullptr, 0);
    pixman_image_t* b = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, nullptr, 0);
    pixman_image_t* c = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, nullptr, 0);
    pixman_image_composite32(PIXMAN_OP_SRC, icon, nullptr, a, 0, 0, 0, 0, kPad, kPad, kLogoW, kLogoH);
    for (auto [target, spread, offset] : {std::tuple{b, 1, 2}, std::tuple{c, 2, 4}}) {
      // The glow: white through the icon's alpha, spread around it.
      for (int dy = -spread; dy <= spread; ++dy)
        for (int dx = -spread; dx <= spread; ++dx)
          pixman_image_composite32(PIXMAN_OP_OVER, whiteFill, a, target, 0, 0, 0, 0, dx, dy, W, H);
      pixman_image_composite32(PIXMAN_OP_OVER, shadowFill, a, target, 0, 0, 0, 0, offset, offset, W, H);
      pixman_image_composite32(PIXMAN_OP_OVER, a, nullptr, target, 0, 0, 0, 0, 0, 0, W, H);
      if (i % 10 == 0)
        pixman_image_composite32(PIXMAN_OP_OVER, lockImage, nullptr, target, 0, 0, 0, 0, W - side, H - side, side,
                                 side);
    }
    benchmark::DoNotOptimize(pixman_image_get_data(c));
    pixman_image_unref(icon);
    pixman_image_unref(a);
    pixman_image_unref(b);
    pixman_image_unref(c);
  }
  pixman_image_unref(lockImage);
  pixman_image_unref(shadowFill);
  pixman_image_unref(whiteFill);
}

void BM_Pixman(benchmark::State& state) {
  std::vector<std::vector<uint32_t>> logos;
  EnsureBenchServices();
  for (int i = 0; i < kChannels; ++i) {
    VVelmoraDIB logo = Logo(i);
    std::vector<uint32_t> px(size_t(kLogoW * kLogoH));
    for (int y = 0; y < kLogoH; ++y)
      for (int x = 0; x < kLogoW; ++x) {
        const SRGBColor p = logo->ScanLine(y)[x];
        // Premultiplied, as pixman's a8r8g8b8 is.
        px[size_t(y * kLogoW + x)] = uint32_t(p.a) << 24 | uint32_t(p.r * p.a / 255) << 16 |
                                     uint32_t(p.g * p.a / 255) << 8 | uint32_t(p.b * p.a / 255);
      }
    logos.push_back(std::move(px));
  }
  const std::vector<uint32_t> lock(64, 0xFFFF0000u);
  for (auto _ : state) Pixman300(logos, lock);
}
BENCHMARK(BM_Pixman)->Name("Rebuild300Channels/reference")->Unit(benchmark::kMillisecond);
// The unchanged list against the same floor: what the change test saves.
BENCHMARK(BM_Pixman)->Name("SameList300Channels/reference")->Unit(benchmark::kMicrosecond);

}  // namespace
