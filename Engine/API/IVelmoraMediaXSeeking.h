// The two-level index of an X container (module "VelmoraMediaXSeeking", id 222): the
// entries of the SUPERINDEX and, once loaded, those of each INDEX sub-index. Given a time
// it answers the byte offset at which reading should resume, or, when the sub-index it
// needs is not loaded yet, the offset and size of the INDEX chunk to fetch first. It also
// keeps the content's duration: the SUPERINDEX's, and a hint that the source side may set.
//
// Chunks are handed over as bytes (the chunk from its first header byte; bytes is how
// many the caller has, at least the chunk's size field). Init and LoadIndex check the
// chunk header (kind, check sum, sync words, size), cap the chunk at kXMaxIndexChunkSize
// and require the entry count to fit the chunk; a malformed chunk gives -1 and changes
// nothing. The object copies what it keeps.
//
// Seek(time, mode, offset, value, found time), time in 100-ns units, any out pointer may
// be null:
//  - the sub-index k is the last one whose first time is at or before the time (the
//    first one when all are later); if k is not loaded: *offset, *value := its INDEX
//    chunk's offset and size (as the SUPERINDEX states them, unchecked: a caller that
//    allocates by the size bounds it by kXMaxIndexChunkSize), result 1;
//  - mode <= 0: the last entry of k at or before the time (the first when all are
//    later); mode > 0: the first entry later than the time; when there is none, the last
//    entry of k if k is the last sub-index, else the first entry of k + 1 when loaded, else
//    result 1 for the INDEX chunk of k + 1;
//  - found: *offset := the entry's byte offset, *value := its last field, *found time :=
//    its time in ms x 10000, result 0.
//  - -1: no SUPERINDEX, or the lookup needs a loaded sub-index that has no entries (it
//    offers no seek point; the caller stays where it was).
//
// Every operation holds the object's own lock; any thread.
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraGID.h"
#include "Engine/API/VelmoraObject.h"

namespace velmora {
// Seek results.
inline constexpr int kXSeekFound = 0;
inline constexpr int kXSeekLoadIndex = 1;  // load the INDEX chunk named by offset and value
inline constexpr int kXSeekNoPoint = -1;
// Init and LoadIndex results.
inline constexpr int kXIndexTaken = 0;
inline constexpr int kXIndexIgnored = 1;    // sub-index number out of range or already loaded
inline constexpr int kXIndexMalformed = -1; // no chunk, or a malformed one
}  // namespace velmora

class IVelmoraMediaXSeeking : public CInherits0 {
 public:
  // The SUPERINDEX duration in 100-ns units; -1 without one.
  virtual int64_t GetTimeDuration() = 0;
  virtual void SetHintTimeDuration(int64_t duration) = 0;
  // The hint; -1 when none was set. Clear keeps it.
  virtual int64_t GetHintTimeDuration() = 0;
  // Clears the index, then takes a SUPERINDEX chunk: its duration, its entries and one
  // empty sub-index slot per entry. A null chunk only clears (0). 0 or -1.
  virtual int Init(const void* chunk, int bytes) = 0;
  // Takes an INDEX chunk into the slot its sub-index number names. 0 taken; 1 number out
  // of range or slot already loaded (nothing changes); -1 null or malformed.
  virtual int LoadIndex(const void* chunk, int bytes) = 0;
  virtual int Seek(int64_t time, int mode, int64_t* offset, int* value, int64_t* foundTime) = 0;
  // Frees all sub-indexes, empties the entries, duration -1; the hint stays.
  virtual void Clear() = 0;

 protected:
  ~IVelmoraMediaXSeeking() = default;
};
