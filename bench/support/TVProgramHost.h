// The TV program's main thread in a benchmark's process, as the program runs it: the
// engine's services, the application delegate with its window and pages on a private X
// server, settings and log in a scratch folder, against a TV service the benchmark
// starts. Header-only.
//
//   CTVProgramHost host;                         // the X server and the scratch folder
//   ...start the service, set SDL_AUDIODRIVER...
//   host.Start("http://127.0.0.1:" + port);      // false: host.error says why
//   host.Key(SDL_SCANCODE_RETURN, true); ...; host.RunUntil([&] { ... }, 10);
//   host.Stop();                                 // before the service goes
#pragma once

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "Apps/VelmoraTV/Linux/ApplicationDelegate.h"
#include "Apps/VelmoraTV/Linux/ShellContext.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/VelmoraServices/VelmoraServices.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "tests/support/TestData.h"
// Last: Xlib's macros.
#include "tests/Engine/LinuxDesktop/XvfbServer.h"

class CTVProgramHost {
 public:
  using Clock = std::chrono::steady_clock;

  std::unique_ptr<velmora::test::XvfbServer> x;
  velmora::test::ScratchDir dir;
  std::unique_ptr<CDesktopMainLoop> loop;
  std::unique_ptr<CApplicationDelegate> app;
  std::string error;

  // The X server, and the environment that points the program at it and at the scratch
  // folder (SDL's audio driver is the caller's).
  CTVProgramHost() {
    // Mesa's process-long allocations would read as nameless leaks once SDL unloads it.
    for (const char* lib : {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
      dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    x = std::make_unique<velmora::test::XvfbServer>("1280x1024x24");
    if (!x->Started()) {
      error = "no X server: " + x->Error();
      return;
    }
    setenv("DISPLAY", x->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      setenv(name, dir.file(name).c_str(), 1);
    StartServices();
  }
  ~CTVProgramHost() { Stop(); }
  CTVProgramHost(const CTVProgramHost&) = delete;
  CTVProgramHost& operator=(const CTVProgramHost&) = delete;

  // The services, the application against the service at base, and its main page with
  // the playlist's channels (two seconds settled); false with error set when not.
  bool Start(const std::string& base) {
    if (!error.empty()) return false;
    velmora::tv::SServiceSettings settings;
    settings.base.assign(base.begin(), base.end());
    velmora::tv::SetServiceSettings(settings);
    loop = std::make_unique<CDesktopMainLoop>();
    app = std::make_unique<CApplicationDelegate>(*loop);
    if (app->AwakeFromNib(dir.file("XDG_CONFIG_HOME") + "/VelmoraTV") < 0) {
      error = "the application did not start";
      return false;
    }
    if (!RunUntil([&] { return TV() && TV()->GetState() == eVelmoraTVStateMain && TV()->GetRoot(); }, 120)) {
      error = "the main page did not come up (state " + std::to_string(TV() ? int(TV()->GetState()) : -1) +
              "); the program's log: " + LogPath();
      return false;
    }
    RunFor(2);
    return true;
  }

  // The application ends and its window goes; the service settings are forgotten.
  void Stop() {
    if (app) {
      app->Terminate();
      for (int i = 0; i < 20; ++i) loop->RunOnce(5);
      app.reset();
    }
    loop.reset();
    velmora::tv::SetServiceSettings(velmora::tv::SServiceSettings());
  }

  // The engine's services as the program's entry makes them: with the context record in
  // which the window names itself the main window (the video renderer draws into it).
  // Kept to the end of the process.
  static void StartServices() {
    static SVelmoraContext* context = new SVelmoraContext{nullptr, new CVelmoraDebug};
    static CVelmoraServices* services = [] {
      auto* s = new CVelmoraServices(context);
      SetGlobalPointer(static_cast<IVelmoraServices*>(s));
      s->StartModuleManager(nullptr);
      return s;
    }();
    (void)services;
  }

  std::string LogPath() { return dir.file("XDG_STATE_HOME/VelmoraTV/VelmoraAXLogFile.txt"); }
  // The program log's last lines, for a benchmark that cannot go on.
  std::string LogTail() {
    const std::string log = velmora::test::ReadFileBytes(LogPath());
    return log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
  }

  CVelmoraTV* TV() {
    CBrowserCallback* callback = app ? app->GetBrowserCallback() : nullptr;
    return callback ? dynamic_cast<CVelmoraTV*>(callback->GetMainBrowser().get()) : nullptr;
  }
  CNativeVideoView* Video() {
    CBrowserCallback* callback = app ? app->GetBrowserCallback() : nullptr;
    return callback ? callback->GetVideoView() : nullptr;
  }
  uint32_t WindowID() {
    CBrowserCallback* callback = app ? app->GetBrowserCallback() : nullptr;
    SDL_Window* w = callback && callback->GetWindow() ? callback->GetWindow()->GetMainWindow() : nullptr;
    return w ? SDL_GetWindowID(w) : 0;
  }

  // The program's passes (each waiting at most passMs) until done answers true, at most
  // seconds long.
  bool RunUntil(const std::function<bool()>& done, double seconds, int passMs = 5) {
    const auto start = Clock::now();
    while (!done()) {
      if (std::chrono::duration<double>(Clock::now() - start).count() > seconds || app->IsTerminated()) return false;
      app->RunOnce(passMs);
    }
    return true;
  }
  void RunFor(double seconds) {
    RunUntil([] { return false; }, seconds);
  }

  void Key(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = WindowID();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&e);
  }

  // Back on the main page, nothing playing.
  bool ToMain() {
    if (TV()->GetState() != eVelmoraTVStateMain) TV()->SetState(eVelmoraTVStateMain, false, true);
    return RunUntil([&] { return TV()->GetState() == eVelmoraTVStateMain; }, 60);
  }
};

// The one program P (a CTVProgramHost) of a benchmark process, made on first use and
// ended at exit: its window goes, then its peers and the X server stop. The handler is
// registered once the program has started, so it runs before the engine's statics made
// during the start are destroyed. Null, with the benchmark skipped, when it did not start.
template <class P>
P* BenchProgram(benchmark::State& state) {
  static P* program = nullptr;
  if (!program) {
    program = new P();
    std::atexit([] {
      delete program;
      program = nullptr;
    });
  }
  if (!program->error.empty()) {
    state.SkipWithError(program->error.c_str());
    return nullptr;
  }
  return program;
}
