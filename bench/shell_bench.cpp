// The TV program's main thread: engine events marshalled from another thread through the
// application delegate to the TV application (each followed by two update passes) against
// raw SDL user events pushed and polled; and one update pass of the idle TV application
// (the browser callback's CheckUpdate, the 10 ms timer's work) against one bare SDL event
// loop pass (pump and poll), the least a host's tick costs. Windows on SDL's offscreen
// driver. (Pointer moves while a list is dragged: program_cycle_bench.)
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Apps/VelmoraTV/Linux/ApplicationDelegate.h"
#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/VelmoraServices/VelmoraServices.h"
#include "bench/support/BenchMain.h"

namespace {

class CBenchEvent : public CImplements1<IVelmoraEvent, CVIDTemplate<GID_IVelmoraEvent>, CSimpleVelmoraObject> {
 public:
  unsigned int GetEventID() override { return 0x7FFF0001u; }  // no page or command knows it
  VVelmoraObject GetSign() override { return VVelmoraObject(); }
  VVelmoraEvent ChangeSign(IVelmoraObject*) override { return VVelmoraEvent(this); }
};

// The program's services, loop and application delegate with the TV application in its
// window, settings in a temporary folder.
struct Program {
  Program() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // Mesa's process-long allocations would read as nameless leaks once SDL unloads it.
    for (const char* lib : {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
      dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    char pattern[] = "/tmp/velmora-shell-bench-XXXXXX";
    if (mkdtemp(pattern)) temp = pattern;
    setenv("XDG_STATE_HOME", (temp + "/state").c_str(), 1);
    SetGlobalPointer(static_cast<IVelmoraServices*>(&services));
    services.StartModuleManager(nullptr);
    loop = std::make_unique<CDesktopMainLoop>();
    app = std::make_unique<CApplicationDelegate>(*loop);
    started = app->AwakeFromNib(temp + "/config/VelmoraTV") >= 0;
    // Let the skin load so that the idle pass is the idle application's.
    for (int i = 0; i < 300; ++i) app->RunOnce(10);
  }
  ~Program() {
    app.reset();
    loop.reset();
    services.StopModuleManager(nullptr);
    SetGlobalPointer(nullptr);
    if (!temp.empty()) std::system(("rm -rf '" + temp + "'").c_str());
  }
  std::string temp;
  CVelmoraServices services;
  std::unique_ptr<CDesktopMainLoop> loop;
  std::unique_ptr<CApplicationDelegate> app;
  bool started = false;
};

Program& TheProgram() {
  static Program program;
  return program;
}

const int kBatch = 256;

void BM_MarshalledEvents_Ours(benchmark::State& state) {
  Program& p = TheProgram();
  if (!p.started) {
    state.SkipWithError("the application did not start");
    return;
  }
  VVelmoraEventReceiver dispatcher = p.app->GetEventDelegate();
  VVelmoraEvent e(VelmoraNew<CBenchEvent>());
  for (auto _ : state) {
    std::thread poster([&] {
      for (int i = 0; i < kBatch; ++i) dispatcher->SendEvent(e);
    });
    poster.join();
    while (p.loop->PendingCalls() > 0) p.app->RunOnce(0);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MarshalledEvents_Ours)->Name("marshalled_events/ours")->UseRealTime();

void BM_MarshalledEvents_Reference(benchmark::State& state) {
  TheProgram();
  const uint32_t type = SDL_RegisterEvents(1);
  for (auto _ : state) {
    std::thread poster([&] {
      for (int i = 0; i < kBatch; ++i) {
        SDL_Event ev{};
        ev.type = type;
        SDL_PushEvent(&ev);
      }
    });
    poster.join();
    SDL_Event ev;
    int got = 0;
    while (got < kBatch && SDL_PollEvent(&ev))
      if (ev.type == type) ++got;
    benchmark::DoNotOptimize(got);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MarshalledEvents_Reference)->Name("marshalled_events/reference")->UseRealTime();

void BM_UpdatePass_Ours(benchmark::State& state) {
  Program& p = TheProgram();
  CBrowserCallback* callback = p.app->GetBrowserCallback();
  if (!callback) {
    state.SkipWithError("the application did not start");
    return;
  }
  for (auto _ : state) callback->CheckUpdate();
}
BENCHMARK(BM_UpdatePass_Ours)->Name("idle_update_pass/ours");

void BM_UpdatePass_Reference(benchmark::State& state) {
  TheProgram();
  for (auto _ : state) {
    SDL_PumpEvents();
    SDL_Event ev;
    benchmark::DoNotOptimize(SDL_PollEvent(&ev));
  }
}
BENCHMARK(BM_UpdatePass_Reference)->Name("idle_update_pass/reference");

}  // namespace
