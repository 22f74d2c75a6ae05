/*
 * Moves a byte source to the seek point for a time, alternating index lookups with loading the
 * index chunk a lookup asks for.
 */
#include "Engine/Media/XContainer/XSeekByIndex.h"

using namespace velmora;

int XSeekByIndex(IVelmoraMediaXSeeking* seeking, CXChunkReader& reader, IVelmoraStreamBinSeek* positioner,
                 int64_t time, int mode, int64_t* foundTime) {
  if (foundTime) *foundTime = time;
  reader.Unlock();
  if (!seeking || !positioner) return kXSeekNoPoint;
  const int64_t before = positioner->GetBinPosition();
  int r = kXSeekLoadIndex;
  for (int round = 0; round < 2 && r == kXSeekLoadIndex; ++round) {
    int64_t offset = 0;
    int value = 0;
    r = seeking->Seek(time, mode, &offset, &value, foundTime);
    if (r != kXSeekFound && r != kXSeekLoadIndex) break;
    if (positioner->SetBinPosition(offset) < 0) {
      r = kXMalformed;
      break;
    }
    if (r == kXSeekLoadIndex) {
      const int taken = reader.LockChunk();
      if (taken != kXOK) {
        r = taken;
        break;
      }
      // The unit's data belongs to the locked chunk, so the reader is unlocked only after
      // LoadIndex.
      seeking->LoadIndex(reader.Unit().data, reader.Unit().span);
      reader.Unlock();
    }
  }
  if (r < 0) {
    positioner->SetBinPosition(before);
    // Seek was handed foundTime directly and may have changed it.
    if (foundTime) *foundTime = time;
  }
  reader.Unlock();
  return r;
}
