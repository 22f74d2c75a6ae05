// The MP4 movie reader on any bytes: recognition, the atom walk with every handler
// (sample descriptions, 'esds', 'avcC', tables, compressed headers), then a few samples
// read and a seek on every track of ordinary length. The bytes are read through the engine's data buffer;
// nothing may read outside them, hang, or allocate beyond the stated bounds.
#include <cstdint>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4.h"
#include "fuzz/support/FuzzServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  EnsureFuzzServices();
  Cmp4::Probe(data, int(size));
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
  if (!buffer || buffer->InitFromBuffer(data, int(size)) != 0) return 0;
  Cmp4 movie;
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> source(buffer.get());
  if (movie.Parce(source) != 0) return 0;
  for (const auto& track : movie.GetTracks()) {
    Cmp4packet packet;
    for (int i = 0; i < 16 && track->ReadPacket(&packet) == 0; ++i) {
      if (packet.size != packet.data.size()) __builtin_trap();
    }
    // A seek scans sample by sample (at most the 16M samples a track keeps): tried on
    // tracks of ordinary length only, to keep each run short.
    if (track->tables.sampleCount > 100000) continue;
    track->Seek(track->tables.totalDuration / 2, 0);
    track->Seek(track->tables.totalDuration / 3, 1);
    if (track->ReadPacket(&packet) == 0 && !packet.key && track->tables.keyCount > 1) __builtin_trap();
  }
  return 0;
}
