// velmora_play: plays one file or stream URL in a window with sound.
//
//   velmora_play URL
//
// It plays until the media ends, the window is closed or the source fails, and prints what
// happened on standard output, one line per fact (see Player.h). Exit status: 0 the media
// played to its end or the window was closed; 2 the URL could not be opened or the source
// failed while playing (the source stage's code is printed); 3 no display; 1 any other
// failure.
#include <cstdio>

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/VelmoraServices/VelmoraServices.h"
#include "tools/velmora_play/Player.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE-OR-URL\n", argv[0]);
    return 1;
  }
  CVelmoraServices services;
  SetGlobalPointer(static_cast<IVelmoraServices*>(&services));
  services.StartModuleManager(nullptr);
  int status;
  {
    CDesktopMainLoop loop;
    velmora::CPlayer player(loop);
    status = player.Open(argv[1]);
    if (status == velmora::CPlayer::kPlayed) {
      player.Start();
      status = player.Run();
    }
  }
  services.StopModuleManager(nullptr);
  SetGlobalPointer(nullptr);
  return status;
}
