// Positions a byte-seekable X source at the seek point for a time, loading a missing
// sub-index from the source on the way: the routine behind a splitter's SetTimePosition.
//
// Up to two rounds while the lookup answers 1: Seek(time, mode); on 0 the source moves to
// the seek point; on 1 it moves to the INDEX chunk named, reader.LockChunk takes the chunk,
// LoadIndex gets it and the lookup runs again.
// Results: 0 positioned at a seek point; 1 positioned at an INDEX chunk whose sub-index
// still did not answer after two rounds; negative: the lookup's -1, the chunk reading's
// -1, -4 or -28, or -1 when the source cannot be positioned, and then the source's byte
// position is put back where it was. *foundTime (may be null) gets the seek point's time
// on 0 and the requested time otherwise. The reader holds no lock afterwards.
//
// The caller holds its own lock around the call (the seeking object locks itself); the
// reader must read the positioner's source.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaXSeeking.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Media/XContainer/XChunkReader.h"

int XSeekByIndex(IVelmoraMediaXSeeking* seeking, CXChunkReader& reader, IVelmoraStreamBinSeek* positioner,
                 int64_t time, int mode, int64_t* foundTime);
