// SInputStream: the Matroska parser's callback record (InputStream) over an engine source
// stream and its byte-positioning facet, with memory from the services object.
//
// The source's current position is the parser's read position: sequential reads
// (IoReadCh, IoRead) advance it, IoSeek and the positioned Read move it. Reads wait out
// short reads and "not ready" answers (-16) of the source for a bounded time, so a
// request delivers all its bytes unless the data ends or fails. Results: -1 for failures
// (Read also at the end of the data), never an exception.
//
// Ownership: the adapter holds one reference on each interface; it is created with new
// and owned by its user (the splitter), one per open file. Threads: one at a time.
#pragma once

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Plugins/MatroskaSplitter/mtlib/MatroskaParser.h"

struct SInputStream : InputStream {
  // seek may be null: positioning then fails (-1) and IoTell gives -1.
  SInputStream(IVelmoraSourceStream* source, IVelmoraStreamBinSeek* seek);
  ~SInputStream();
  SInputStream(const SInputStream&) = delete;
  SInputStream& operator=(const SInputStream&) = delete;

  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> source;
  Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> seek;
};

// The positioned read the splitter also uses to fetch a frame's bytes: count bytes at
// position, the number read (1 or more), or -1.
int VelmoraRead(InputStream* io, uint64_t position, void* buffer, int count);
