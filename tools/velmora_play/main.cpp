// velmora_play: plays one file or stream URL in a window with sound.
//
//   velmora_play [--skin SKIN [--translation TABLE] [--repaint-dir DIR] [--report-layout]] URL
//
// Without --skin the window shows the picture alone, sized to it. With --skin (a folder's
// skin.xml, or "ARCHIVE.zip::skin.xml") the window is the skin's player window, the video
// in its video rectangle and the skin's on-screen panel over it (SkinHost.h);
// --translation gives the table the skin's "$Key$" texts are read through. For tests:
// --repaint-dir writes the window root's own full repaints and the shown panel's pictures
// there (for the screen checks), --report-layout prints the layout and the places of the
// controls a test operates ("layout:" and "place:" lines).
//
// It plays until the media ends, the window is closed or the source fails, and prints what
// happened on standard output, one line per fact (see Player.h and SkinHost.h). Exit
// status: 0 the media played to its end or the window was closed; 2 the URL could not be
// opened or the source failed while playing (the source stage's code is printed); 3 no
// display; 1 any other failure (a skin that does not load among them).
#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/LinuxDesktop/KeepGLDrivers.h"
#include "Engine/VelmoraServices/VelmoraServices.h"
#include "tools/velmora_play/Player.h"
#include "tools/velmora_play/SkinHost.h"

namespace {

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--skin SKIN [--translation TABLE] [--repaint-dir DIR] [--report-layout]] FILE-OR-URL\n",
               program);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  KeepGLDriversLoadedForLeakChecks();
  std::string skin, repaintDir, translation, url;
  bool reportLayout = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--skin") == 0 && i + 1 < argc) {
      skin = argv[++i];
    } else if (std::strcmp(argv[i], "--translation") == 0 && i + 1 < argc) {
      translation = argv[++i];
    } else if (std::strcmp(argv[i], "--repaint-dir") == 0 && i + 1 < argc) {
      repaintDir = argv[++i];
    } else if (std::strcmp(argv[i], "--report-layout") == 0) {
      reportLayout = true;
    } else if (url.empty() && std::strncmp(argv[i], "--", 2) != 0) {
      url = argv[i];
    } else {
      return Usage(argv[0]);
    }
  }
  if (url.empty() || ((!repaintDir.empty() || !translation.empty() || reportLayout) && skin.empty()))
    return Usage(argv[0]);
  CVelmoraServices services;
  SetGlobalPointer(static_cast<IVelmoraServices*>(&services));
  services.StartModuleManager(nullptr);
  int status = velmora::CPlayer::kFailed;
  {
    CDesktopMainLoop loop;
    velmora::CPlayer player(loop);
    velmora::CSkinHost host(player);
    host.SetRepaintFolder(repaintDir);
    host.SetReportLayout(reportLayout);
    host.SetMedia(url);
    if (!translation.empty() && !velmora::CSkinHost::LoadTranslation(translation))
      std::printf("no translation: %s cannot be read; the skin's own words are shown\n", translation.c_str());
    if (skin.empty() || host.Load(skin)) {
      status = player.Open(url);
      // A window closed while the URL opened ends the program as a close while playing.
      if (status == velmora::CPlayer::kPlayed && player.IsOpen()) {
        player.Start();
        status = skin.empty() ? player.Run() : player.Run([&host] { return host.Tick(); });
      }
    }
    host.Close();
  }
  services.StopModuleManager(nullptr);
  SetGlobalPointer(nullptr);
  return status;
}
