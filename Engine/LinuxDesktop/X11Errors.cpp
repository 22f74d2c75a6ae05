#include "Engine/LinuxDesktop/X11Errors.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/VelmoraString.h"

namespace velmora::desktop {
namespace {

std::atomic<int> g_logged{0};
std::atomic<int> g_byRequest[256];
constexpr int kLoggedAtMost = 20;  // a storm of one error is told, not written forever

int LogError(Display* display, XErrorEvent* error) {
  const int n = ++g_logged;
  ++g_byRequest[error->request_code];
  if (n > kLoggedAtMost) return 0;
  char text[128] = {};
  XGetErrorText(display, error->error_code, text, sizeof text - 1);
  char line[256];
  std::snprintf(line, sizeof line, "X: request %d.%d refused (%s, resource 0x%lx); going on", int(error->request_code),
                int(error->minor_code), text, error->resourceid);
  VAXLogger log(VelmoraCreate);
  if (log) log->AddLogString(UStrFromUtf8(line).get());
  if (n == kLoggedAtMost) std::fputs("X: further refused requests are not logged\n", stderr);
  return 0;
}

}  // namespace

void LogX11ProtocolErrors() { XSetErrorHandler(LogError); }

int LoggedX11ProtocolErrors() { return g_logged.load(); }

int LoggedX11ProtocolErrors(int requestCode) {
  return requestCode >= 0 && requestCode < 256 ? g_byRequest[requestCode].load() : 0;
}

// Mesa's software GLX path asks for the size of the window it draws into with XGetGeometry
// at the first GL call after each swap or viewport change, and takes the answer's fields
// without looking at the result. For a window another client has just destroyed the
// request is refused and the fields are whatever its stack held: the driver then sizes its
// buffers from them and writes past what it allocated (at the present, or in the
// rasterizer's threads). A window's destruction can come between any check of ours and
// that call, so the answer itself is mended: the program's XGetGeometry (exported from the
// executable, so that the GL driver binds to it) answers a refused query with the last
// geometry the server gave for that drawable, or zeros for one it never gave. The result
// stays the failure; callers that check it see no difference.
namespace {

using GetGeometryFn = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);

struct SGeometry {
  Display* display;
  Drawable drawable;
  Window root;
  int x, y;
  unsigned width, height, border, depth;
};

struct SGeometries {
  std::mutex lock;
  std::vector<SGeometry> known;  // the most recent last
};

SGeometries& Geometries() {
  static SGeometries* geometries = new SGeometries;  // never destroyed: GL may ask at exit
  return *geometries;
}

GetGeometryFn RealGetGeometry() {
  static const GetGeometryFn real = [] {
    void* f = dlsym(RTLD_NEXT, "XGetGeometry");
    if (!f)
      if (void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD)) f = dlsym(x11, "XGetGeometry");
    return reinterpret_cast<GetGeometryFn>(f);
  }();
  return real;
}

constexpr size_t kGeometriesKept = 64;  // windows, pixmaps: a handful at a time

}  // namespace
}  // namespace velmora::desktop

extern "C" Status XGetGeometry(Display* display, Drawable drawable, Window* root, int* x, int* y, unsigned* width,
                               unsigned* height, unsigned* border, unsigned* depth) {
  using namespace velmora::desktop;
  const GetGeometryFn real = RealGetGeometry();
  SGeometry g{display, drawable, 0, 0, 0, 0, 0, 0, 0};
  const Status status = real ? real(display, drawable, &g.root, &g.x, &g.y, &g.width, &g.height, &g.border, &g.depth) : 0;
  SGeometries& s = Geometries();
  {
    std::lock_guard<std::mutex> lock(s.lock);
    auto it = s.known.begin();
    while (it != s.known.end() && (it->display != display || it->drawable != drawable)) ++it;
    if (status) {
      if (it != s.known.end()) s.known.erase(it);
      if (s.known.size() >= kGeometriesKept) s.known.erase(s.known.begin());
      s.known.push_back(g);
    } else if (it != s.known.end()) {
      g = *it;
    }
  }
  *root = g.root;
  *x = g.x;
  *y = g.y;
  *width = g.width;
  *height = g.height;
  *border = g.border;
  *depth = g.depth;
  return status;
}
