// VelmoraTV: the TV program. Brings the engine's services up, reads the user's service
// configuration, runs the application in its window until the user closes it or the
// application exits, and brings the services down again.
//
//   VelmoraTV [--service URL] [--ca-file FILE]
//
// Exit status: 0 after a normal end; 1 when the application could not start (no window
// was opened) or its display went away; 2 for a bad command line or an unusable --ca-file.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Apps/VelmoraTV/Linux/ApplicationDelegate.h"
#include "Apps/VelmoraTV/Linux/ServiceFile.h"
#include "Engine/LinuxDesktop/KeepGLDrivers.h"
#include "Engine/LinuxDesktop/SecretStoreLinux.h"
#include "Engine/Velmora2Mobile/VelmoraTV/SessionStore.h"
#include "Apps/VelmoraTV/Linux/ShellContext.h"
#include "Apps/VelmoraTV/Linux/ShellOptions.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Networking/Tls/TlsContext.h"
#include "Engine/VelmoraServices/VelmoraServices.h"

namespace {

CVelmoraServices* g_services = nullptr;

// Set while the services run and main has not yet brought them down.
std::atomic<bool> g_running{false};

// Stops the services while they are still published.
void OnExit() {
  g_running = false;
  if (!g_pGlobal || !g_services) return;
  SVelmoraContext* context = g_pGlobal->GetContext();
  g_services->StopModuleManager(context ? context->debug : nullptr);
}

// Reached through atexit when something ends the process while the application runs: Xlib
// does when the X server goes away (the session ended); a refused request is only logged
// (Engine/LinuxDesktop/X11Errors.h). The
// application's threads were never asked to stop, so stopping the services would wait on
// them for ever; the process ends at once instead.
void OnExitWhileRunning() {
  if (!g_running) return;
  std::fputs("VelmoraTV: ended while running (the display went away)\n", stderr);
  std::fflush(stderr);
  std::_Exit(1);
}

std::u16string Wide(const std::string& utf8) {
  VUString s = UStrFromUtf8(utf8.c_str(), int(utf8.size()));
  return s ? std::u16string(UView(s)) : std::u16string();
}

// The service for this run: the user's file, with --service in place of its base.
void ConfigureService(const std::string& folder, const std::string& serviceOption) {
  velmora::tv::SServiceSettings service;
  const std::string file = folder.empty() ? std::string() : folder + "/" + velmora::tv::kServiceFileName;
  std::string problem;
  if (!file.empty() &&
      velmora::tv::ReadServiceFile(file, &service, &problem) == velmora::tv::eServiceFileInvalid)
    std::fprintf(stderr, "VelmoraTV: the service file %s is not used: %s\n", file.c_str(), problem.c_str());
  else
    problem.clear();
  // A password that others may read is said, as ssh does for keys; the file still serves.
  const std::string warning = file.empty() ? std::string() : velmora::tv::ExposedServiceFileWarning(file, service);
  if (!warning.empty()) std::fprintf(stderr, "VelmoraTV: %s\n", warning.c_str());
  if (!serviceOption.empty()) service.base.assign(serviceOption.begin(), serviceOption.end());
  // What the window tells a user without a service.
  service.file = Wide(file.empty() ? std::string(velmora::tv::kServiceFileName) : file);
  service.fileProblem = Wide(problem);
  service.fileWarning = Wide(warning);
  velmora::tv::SetServiceSettings(service);
  // The login's session is kept in the desktop's secret service, never in the settings.
  velmora::tv::SetSessionStore(velmora::desktop::MakeSecretServiceStore());
  if (!service.HasService())
    std::fprintf(stderr,
                 "VelmoraTV: no TV service is configured (write %s or run with --service URL); "
                 "nothing will be listed and no server is contacted\n",
                 file.empty() ? "service.xml" : file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  velmora::tv::SShellOptions options;
  std::string error;
  if (!velmora::tv::ParseShellOptions(args, &options, &error)) {
    std::fprintf(stderr, "VelmoraTV: %s\n%s\n", error.c_str(), velmora::tv::kUsage);
    return velmora::tv::kExitUsage;
  }
  if (options.help) {
    std::printf("%s\n", velmora::tv::kUsage);
    return 0;
  }
  if (!options.caFile.empty() && velmora::tls::SetTrustFile(options.caFile) != velmora::tls::kTlsOK) {
    std::fprintf(stderr, "VelmoraTV: --ca-file %s holds no readable certificate\n", options.caFile.c_str());
    return velmora::tv::kExitUsage;
  }

  KeepGLDriversLoadedForLeakChecks();
  CVelmoraDebug debug;
  SVelmoraContext context;
  context.debug = &debug;
  CVelmoraServices services(&context);
  g_services = &services;
  SetGlobalPointer(static_cast<IVelmoraServices*>(&services));
  services.StartModuleManager(nullptr);
  g_running = true;
  std::atexit(OnExitWhileRunning);

  const std::string folder = velmora::tv::SettingsFolderPath();
  // The folder holds the settings and the service file: only its user enters it.
  if (velmora::tv::TightenSettingsFolder(folder) != 0)
    std::fprintf(stderr, "VelmoraTV: the settings folder %s is open to others and could not be made private\n",
                 folder.c_str());
  ConfigureService(folder, options.service);

  int status = 1;
  {
    CDesktopMainLoop loop;
    if (!loop.IsStarted()) {
      std::fprintf(stderr, "VelmoraTV: SDL's event system did not start: %s\n", SDL_GetError());
    } else {
      CApplicationDelegate application(loop);
      application.AwakeFromNib(folder);
      status = application.Run();
    }
  }
  OnExit();
  SetGlobalPointer(nullptr);
  g_services = nullptr;
  return status;
}
