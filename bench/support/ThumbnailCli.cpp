// thumbnail_cli OUT_DIR FILE...: a 256x192 JPEG thumbnail of each FILE through the
// thumbnail generator, written to OUT_DIR/<n>.jpg (n counting from 0), as one program,
// for bench/thumbnail_cli.sh to time against the ffmpeg and ffmpegthumbnailer tools.
// The generator's banks go to a scratch folder that is removed at the end.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraThumbGenerator.h"
#include "tests/support/ProcessServices.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s OUT_DIR FILE...\n", argv[0]);
    return 2;
  }
  char scratch[] = "/tmp/thumbnail_cli.XXXXXX";
  if (!mkdtemp(scratch)) return 1;
  setenv("XDG_DATA_HOME", (std::string(scratch) + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (std::string(scratch) + "/cache").c_str(), 1);
  EnsureProcessServices();
  int failed = 0;
  {
    Var<CVelmoraThumbGenerator> generator(VelmoraNew<CVelmoraThumbGenerator>());
    for (int i = 2; generator && i < argc; ++i) {
      VUString url = UStrFromUtf8(argv[i]);
      VVelmoraFileThumbInfo info = generator->GetFileInfo(url, url);
      VVelmoraPicture thumb = info ? info->GetThumb() : VVelmoraPicture();
      VVelmoraPictureBuffer bytes = thumb ? thumb->GetBuffer() : VVelmoraPictureBuffer();
      const std::string out = std::string(argv[1]) + "/" + std::to_string(i - 2) + ".jpg";
      FILE* f = bytes ? fopen(out.c_str(), "wb") : nullptr;
      if (!f || fwrite(bytes->GetPointer(), 1, size_t(bytes->GetSize()), f) != size_t(bytes->GetSize())) {
        fprintf(stderr, "%s: no thumbnail\n", argv[i]);
        ++failed;
      }
      if (f) fclose(f);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return failed ? 1 : 0;
}
