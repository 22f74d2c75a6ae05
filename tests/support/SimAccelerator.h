// A platform 2-D accelerator simulated in memory (Engine/API/IVelmoraMobileAccelerator.h),
// for tests of whatever shows pictures or panels through it. It keeps what a screen would
// show: viewports, and in each its items back to front with position, size, display size,
// alpha, z order, rotation, pixel format and the last image they were given.
//
//   SimAccelerator   caps (0x781 unless set), preferred pixel format (0 unless set), the
//                    main viewport, further viewports; Flush counts and answers -2
//   SimViewPort      CreateItem puts a new item on top; DeleteItem takes it off; items
//                    are kept sorted by z order (equal ones keep their order)
//   SimItem          UpdateImage copies the area out of the picture (rows of the item's
//                    width in its pixel format: 4 bytes a pixel, 3 for "BGR3") into the
//                    item's image; counts updates and notes what the picture pointed at;
//                    onUpdate runs first (a test's stand-in for work meanwhile)
//
//   auto accelerator = SimAccelerator::Register(*registry);   // id 1125, one shared instance
//
// Every object locks itself and calls nothing outside; any thread may use them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

class SimViewPort;

class SimItem
    : public CImplements1<IVelmoraMobileAcceleratorItem, CVIDTemplate<GID_IVelmoraMobileAcceleratorItem>,
                          CVelmoraObject> {
 public:
  struct State {
    SPoint position;
    SSize size, displaySize;
    int alpha = 255;
    int z = INT32_MAX;
    fixpoint<16> rotation{};
    uint32_t pixelFormat = 0;
    std::vector<uint8_t> image;  // rows of size.width pixels
    int updates = 0;
    const void* lastSurface = nullptr;  // what the last picture pointed at
  };

  SimItem(SimViewPort* viewport, const SRect& placement, const SSize* display) : m_viewport(viewport) {
    m_state.position = SPoint{placement.left, placement.top};
    m_state.size = SSize{placement.right - placement.left, placement.bottom - placement.top};
    if (display) m_state.displaySize = *display;
  }

  int UpdateImage(IVelmoraDIB* picture, const SRect& area) override {
    if (onUpdate) onUpdate();
    std::lock_guard<std::mutex> g(m_lock);
    if (!picture) return -1;
    const int bpp = m_state.pixelFormat == kAcceleratorFormatBGR3 ? 3 : 4;
    const int w = std::max(0, m_state.size.width), h = std::max(0, m_state.size.height);
    const size_t pitch = size_t(w) * size_t(bpp);
    m_state.image.resize(pitch * size_t(h));
    const auto* src = reinterpret_cast<const uint8_t*>(picture->GetSurface());
    m_state.lastSurface = src;
    ++m_state.updates;
    if (!src) return 0;
    const int top = std::max(0, area.top), bottom = std::min(h, area.bottom);
    const int left = std::max(0, area.left), right = std::min(w, area.right);
    for (int y = top; y < bottom && left < right; ++y)
      std::memcpy(&m_state.image[size_t(y) * pitch + size_t(left) * bpp], src + size_t(y) * pitch + size_t(left) * bpp,
                  size_t(right - left) * bpp);
    return 0;
  }
  int SetPosition(SPoint p, bool) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_state.position = p;
    return 0;
  }
  int SetSize(SSize s) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_state.size = s;
    return 0;
  }
  int SetDestSize(SSize s) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_state.displaySize = s;
    return 0;
  }
  int SetAlpha(int a) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_state.alpha = a;
    return 0;
  }
  int SetZOrder(int z) override;
  int SetRotation(fixpoint<16> r) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_state.rotation = r;
    return 0;
  }
  int SetPixelFormat(uint32_t f) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_state.pixelFormat = f;
    return 0;
  }

  // Runs at the start of each UpdateImage, before the picture is read (set it before
  // the item is used from other threads).
  std::function<void()> onUpdate;

  State Get() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_state;
  }
  int Z() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_state.z;
  }

 private:
  std::mutex m_lock;
  State m_state;
  SimViewPort* m_viewport;  // the viewport outlives its items' use through it
};

class SimViewPort
    : public CImplements1<IVelmoraMobileAcceleratorViewPort, CVIDTemplate<GID_IVelmoraMobileAcceleratorViewPort>,
                          CVelmoraObject> {
 public:
  int SetPosition(const SRect* r) override {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (r) m_position = *r;
    return 0;
  }
  SRect GetPosition() override {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_position;
  }
  VVelmoraMobileAcceleratorItem CreateItem(const SRect& placement, const SSize* display) override {
    Var<SimItem> item = VelmoraNew<SimItem>(this, placement, display);
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (item) m_items.push_back(item);
    ++m_created;
    return item.get();
  }
  int DeleteItem(IVelmoraMobileAcceleratorItem* item) override {
    Var<SimItem> gone;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    auto it = std::find_if(m_items.begin(), m_items.end(),
                           [item](const Var<SimItem>& i) { return static_cast<IVelmoraMobileAcceleratorItem*>(i.get()) == item; });
    if (it != m_items.end()) {
      gone = *it;
      m_items.erase(it);
    }
    return 0;
  }
  // Keeps the items sorted by z order after one changed (stable).
  void ReOrder() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    std::stable_sort(m_items.begin(), m_items.end(), [](const Var<SimItem>& a, const Var<SimItem>& b) {
      return a->Z() < b->Z();
    });
  }
  // The items shown, back to front.
  std::vector<Var<SimItem>> Items() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_items;
  }
  int Created() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_created;
  }

 private:
  std::recursive_mutex m_lock;
  SRect m_position;
  std::vector<Var<SimItem>> m_items;
  int m_created = 0;
};

inline int SimItem::SetZOrder(int z) {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_state.z = z;
  }
  if (m_viewport) m_viewport->ReOrder();
  return 0;
}

class SimAccelerator
    : public CImplements1<IVelmoraMobileAccelerator, CVIDTemplate<GID_IVelmoraMobileAccelerator>, CVelmoraObject> {
 public:
  SimAccelerator() : m_main(VelmoraNew<SimViewPort>()) {}

  // Registers one shared instance for id 1125 and returns it.
  static Var<SimAccelerator> Register(TestRegistry& registry) {
    Var<SimAccelerator> a = VelmoraNew<SimAccelerator>();
    registry.SetRow(GID_IVelmoraMobileAccelerator, {Fixed(a->QueryInterfaceID(GID_IVelmoraObject))});
    return a;
  }

  VVelmoraMobileAcceleratorViewPort GetMainViewPort() override {
    std::lock_guard<std::mutex> g(m_lock);
    return m_main.get();
  }
  VVelmoraMobileAcceleratorViewPort CreateViewPort(const SRect* r) override {
    Var<SimViewPort> v = VelmoraNew<SimViewPort>();
    if (v) v->SetPosition(r);
    std::lock_guard<std::mutex> g(m_lock);
    if (v) m_viewports.push_back(v);
    return v.get();
  }
  int DeleteViewPort(IVelmoraMobileAcceleratorViewPort* v) override {
    Var<SimViewPort> gone;
    std::lock_guard<std::mutex> g(m_lock);
    auto it = std::find_if(m_viewports.begin(), m_viewports.end(), [v](const Var<SimViewPort>& p) {
      return static_cast<IVelmoraMobileAcceleratorViewPort*>(p.get()) == v;
    });
    if (it != m_viewports.end()) {
      gone = *it;
      m_viewports.erase(it);
    }
    return 0;
  }
  int Flush() override {
    std::lock_guard<std::mutex> g(m_lock);
    ++flushes;
    return -2;
  }
  uint32_t GetCaps() override {
    std::lock_guard<std::mutex> g(m_lock);
    return caps;
  }
  uint32_t GetPrefPixelFormat() override {
    std::lock_guard<std::mutex> g(m_lock);
    return pixelFormat;
  }

  Var<SimViewPort> Main() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_main;
  }

  uint32_t caps = 0x781;
  uint32_t pixelFormat = 0;
  int flushes = 0;

 private:
  std::mutex m_lock;
  Var<SimViewPort> m_main;
  std::vector<Var<SimViewPort>> m_viewports;
};

}  // namespace velmora::test
