#include "Engine/LinuxDesktop/X11Errors.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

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

}  // namespace velmora::desktop
