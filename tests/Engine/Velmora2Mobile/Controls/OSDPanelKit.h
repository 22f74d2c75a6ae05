// Test doubles for on-screen panels and video areas:
//
//   RecOSDFilter   an OSD filter that records what it is asked as text to a shared log
//                  ("image 1 new 40x20", "image 1 update 0,0,4,2", "image 1 alpha 128",
//                  "control 1 new image 1 at 10,20", "add 1", "remove 1", "control 1 at
//                  5,5", "control 1 dest 8,8", "image 1 pic 2,3,10,9") and keeps its
//                  images (with the pixels of the last picture they were given) and
//                  controls; CorrectInvalidRect widens to even numbers like the software
//                  filter; GetCAPs answers `caps`, GetVisibleRect `visible`.
//   PanelTest      a registry fixture on the fake clock: skins loaded through the real
//                  loader with the registered controls, a window object above them, and
//                  the fake filter.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraOSD.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/ControlKit.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

using TOSDLog = std::shared_ptr<std::vector<std::string>>;

// Stands in for an OSD image: calls become log lines, and the last bitmap is kept as pixels, row
// by row with size.width entries in each row.
class RecOSDImage : public CImplements1<IVelmoraOSDImage, CVIDTemplate<GID_IVelmoraOSDImage>, CVelmoraObject> {
 public:
  RecOSDImage(int id, TOSDLog log) : id(id), m_log(std::move(log)) {}
  int SetAlpha(int a) override {
    CAutoLock lock(m_mutex);
    alpha = a;
    Note("alpha " + std::to_string(a));
    return 0;
  }
  int SetImage(IVelmoraDIB*, SRect, SSize, SSize, SSize, int) override { return 0; }
  SSize GetVirtualSize() override { return size; }
  int HitTest(SPoint) override { return 0; }
  // Logs the changed rectangle but copies the whole bitmap, so pixels outside that rectangle are
  // refreshed too. A test of the rectangle has to look at the log.
  int UpdateImage(IVelmoraDIB* bitmap, SRect changed) override {
    CAutoLock lock(m_mutex);
    Note("update " + Rect(changed));
    Copy(bitmap);
    return 0;
  }
  // Logs and counts the picture without decoding it; pixels and size keep what the last bitmap
  // gave them.
  int UpdatePIC(void*, int size, IVelmoraMediaType*, const SRect& rect) override {
    CAutoLock lock(m_mutex);
    Note("pic " + Rect(rect));
    ++pics;
    (void)size;
    return 0;
  }
  VVelmoraDIB GetDIB() override { return nullptr; }
  int NotifyPosition(SPoint) override { return 0; }
  // Both outputs get the same alpha and either may be null. The result is 1 for an alpha above
  // zero, otherwise 0.
  int IsVisible(int* a, int* b) override {
    if (a) *a = alpha;
    if (b) *b = alpha;
    return alpha > 0;
  }
  int PutImage(SRect, uint8_t*, uint8_t*, uint8_t*, SPoint, unsigned, unsigned) override { return 0; }

  // Takes no lock itself: UpdateImage calls it under the image's mutex, and CreateImage before the
  // image is handed out. A null bitmap leaves the earlier size and pixels in place.
  void Copy(IVelmoraDIB* b) {
    if (!b) return;
    size = SSize{b->GetWidth(), b->GetHeight()};
    pixels.assign(size_t(size.width) * size_t(size.height), SRGBColor{});
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) pixels[size_t(y) * size_t(size.width) + size_t(x)] = b->ScanLine(y)[x];
  }
  // The point must lie inside size, as nothing is checked. In a 40x20 image, (3, 2) is entry 2 *
  // 40 + 3 = 83.
  SRGBColor At(int x, int y) const { return pixels[size_t(y) * size_t(size.width) + size_t(x)]; }
  // Takes the lock that UpdatePIC holds, so a test can poll the count while another thread
  // delivers pictures.
  int Pics() {
    CAutoLock lock(m_mutex);
    return pics;
  }

  int id;
  int alpha = 255;
  int pics = 0;
  SSize size;
  std::vector<SRGBColor> pixels;

 private:
  void Note(const std::string& s) { m_log->push_back("image " + std::to_string(id) + " " + s); }
  TOSDLog m_log;
};

// Stands in for an OSD control: it remembers its image, position and destination size, and logs
// changes under its own id.
class RecOSDControl : public CImplements1<IVelmoraOSDControl, CVIDTemplate<GID_IVelmoraOSDControl>, CVelmoraObject> {
 public:
  RecOSDControl(int id, IVelmoraOSDImage* image, SPoint at, TOSDLog log)
      : id(id), image(image), position(at), m_log(std::move(log)) {}
  // Setting the current image again leaves no log line. A different one must be a non-null
  // RecOSDImage, since its id is read through a static cast.
  int SetImage(IVelmoraOSDImage* i) override {
    if (i != image.get()) Note("image " + std::to_string(static_cast<RecOSDImage*>(i)->id));
    image = i;
    return 0;
  }
  int SetPosition(SPoint p) override {
    position = p;
    Note("at " + PointText(p));
    return 0;
  }
  int SetDestSize(SSize s) override {
    dest = s;
    Note("dest " + std::to_string(s.width) + "," + std::to_string(s.height));
    return 0;
  }
  VVelmoraOSDImage GetImage() override { return image; }
  // An empty rectangle with both corners at the position; the destination size plays no part.
  SRect GetPosition() override { return SRect{position.x, position.y, position.x, position.y}; }
  int HitTest(SPoint) override { return 0; }

  int id;
  VVelmoraOSDImage image;
  SPoint position;
  SSize dest;

 private:
  void Note(const std::string& s) { m_log->push_back("control " + std::to_string(id) + " " + s); }
  TOSDLog m_log;
};

class RecOSDFilter : public CImplements1<IVelmoraOSDFilter, CVIDTemplate<GID_IVelmoraOSDFilter>, CVelmoraObject> {
 public:
  explicit RecOSDFilter(TOSDLog log) : log(std::move(log)) {}
  int DisplayChanged() override { return 0; }
  int Init(SVideoRendererHWNDInit*) override { return 0; }
  int SetIgnoreAspect(int) override { return 0; }
  // The copy comes before the log line because the line prints the size that Copy sets. The images
  // list keeps a reference, so a test can still inspect an image after the code under test has
  // dropped it.
  VVelmoraOSDImage CreateImage(IVelmoraDIB* bitmap, SRect*, bool) override {
    CAutoLock lock(m_mutex);
    Var<RecOSDImage> i = VelmoraNew<RecOSDImage>(++m_ids, log);
    i->Copy(bitmap);
    log->push_back("image " + std::to_string(i->id) + " new " + std::to_string(i->size.width) + "x" +
                   std::to_string(i->size.height));
    images.push_back(i);
    return VVelmoraOSDImage(i.get());
  }
  // The image must be a RecOSDImage. Ids come from the counter that images use too: the first
  // image is 1, and a control created next is 2.
  VVelmoraOSDControl CreateControl(IVelmoraOSDImage* image, SPoint at) override {
    CAutoLock lock(m_mutex);
    Var<RecOSDControl> c = VelmoraNew<RecOSDControl>(++m_ids, image, at, log);
    log->push_back("control " + std::to_string(c->id) + " new image " +
                   std::to_string(static_cast<RecOSDImage*>(image)->id) + " at " + PointText(at));
    return VVelmoraOSDControl(c.get());
  }
  VSmartTArray<VVelmoraOSDControl> GetControls() override { return VSmartTArray<VVelmoraOSDControl>(); }
  int UpdateNeeded() override { return 0; }
  SSize GetVirtualSize() override { return SSize{}; }
  SRect GetVisibleRect() override { return visible; }
  SPoint GetVirtualPoint(SPoint p) override { return p; }
  SPoint GetRealPoint(SPoint p) override { return p; }
  int IsOSD() override { return 1; }
  int FlushOSD() override { return 0; }
  // Adding the same control twice stores it twice.
  int AddControl(IVelmoraOSDControl* c) override {
    CAutoLock lock(m_mutex);
    log->push_back("add " + std::to_string(static_cast<RecOSDControl*>(c)->id));
    added.push_back(VVelmoraOSDControl(c));
    return 0;
  }
  // Logs the request even when the control is not in the list, and takes out one entry at most.
  // The loop must stop after erase, which invalidates the iterator.
  int RemoveControl(IVelmoraOSDControl* c) override {
    CAutoLock lock(m_mutex);
    log->push_back("remove " + std::to_string(static_cast<RecOSDControl*>(c)->id));
    for (auto it = added.begin(); it != added.end(); ++it)
      if (it->get() == c) {
        added.erase(it);
        break;
      }
    return 0;
  }
  int RemoveAllControls() override { return 0; }
  // Left and top round down to even, right and bottom round up: 3,5,9,12 becomes 2,4,10,12.
  // Rounding comes after the image bounds are applied, so a right edge of 41 becomes 42 even if
  // the image is 41 wide. A null rect gives an empty result.
  SRect CorrectInvalidRect(IVelmoraImage* image, SRect* rect) override {
    if (!rect) return SRect{};
    SRect r = *rect;
    if (image) r = r * SRect{0, 0, image->GetWidth(), image->GetHeight()};
    r.left &= ~1;
    r.top &= ~1;
    r.right = (r.right + 1) & ~1;
    r.bottom = (r.bottom + 1) & ~1;
    return r;
  }
  int OnHolded(bool) override { return 0; }
  int GetCAPs() override { return caps; }
  int GetActivitySilenceState() override { return 0; }
  int SetDistortion(fixpoint<16>) override { return 0; }

  // Index in order of creation, from 0, which is not the image's id; null when out of range.
  RecOSDImage* Image(size_t i) { return i < images.size() ? images[i].get() : nullptr; }
  RecOSDImage* LastImage() { return images.empty() ? nullptr : images.back().get(); }
  // Empties the shared log by swapping its contents, not by replacing the vector, so images and
  // controls already created go on writing where the next Take reads.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(*log);
    return out;
  }

  // The same vector is handed to each image and control, which keeps their lines in one order of
  // events.
  TOSDLog log;
  std::vector<Var<RecOSDImage>> images;
  // Controls now on screen, in the order they were added.
  std::vector<VVelmoraOSDControl> added;
  SRect visible;
  int caps = 2;

 private:
  int m_ids = 0;
};

// Makes an empty log to pass to RecOSDFilter; a test can keep its own pointer to it.
inline TOSDLog NewOSDLog() { return std::make_shared<std::vector<std::string>>(); }

}  // namespace velmora::test
