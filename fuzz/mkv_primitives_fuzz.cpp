// The EBML primitive readers and the record readers of opening on any bytes: the first
// byte picks a primitive sequence, the rest is the data; then the whole input is opened
// as a file. Nothing reads outside the bytes, errors come back as texts.
#include <cstdint>
#include <cstring>

#include "Engine/Plugins/MatroskaSplitter/mtlib/MatroskaFile.h"
#include "fuzz/MkvFuzzIo.h"

using namespace mtlib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  {
    MkvFuzzIo io(data + 1, size - 1);
    MatroskaFile mf;
    std::memset(&mf, 0, sizeof mf);
    mf.io = &io;
    mf.Seg.TimecodeScale = 1000000;
    try {
      for (int i = 0; i < 64 && io.pos < io.size; ++i) {
        switch ((data[0] + i) % 7) {
          case 0: readID(&mf); break;
          case 1: readVLUInt(&mf); break;
          case 2: readSize(&mf); break;
          case 3: readUInt(&mf, io.pos % 10); break;
          case 4: readFloat(&mf, (io.pos & 1) ? 4 : 8); break;
          case 5: {
            char buf[16];
            readString(&mf, readVLUInt(&mf) & 0x3F, buf, sizeof buf);
            break;
          }
          default: FreeBlock(&mf, readStringAlloc(&mf, readVLUInt(&mf) & 0x7FF)); break;
        }
      }
    } catch (const CMkvError&) {
      if (std::strlen(mf.errmsg) > 127) __builtin_trap();
    }
  }
  MkvFuzzIo io(data, size);
  char msg[128];
  MatroskaFile* mf = mkv_Open(&io, msg, sizeof msg);
  if (mf) {
    for (unsigned i = 0; i < mkv_GetNumTracks(mf); ++i)
      if (!mkv_GetTrackInfo(mf, i)->CodecID) __builtin_trap();
    mkv_Close(mf);
  }
  return 0;
}
