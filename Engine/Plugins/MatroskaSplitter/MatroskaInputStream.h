// SInputStream: the Matroska parser's callback record (InputStream) over an engine source
// stream and its byte-positioning facet, with memory from the services object.
//
// The parser's position (IoTell) moves with its sequential reads (IoReadCh, IoRead),
// IoSeek and the positioned Read; bytes come through a read window of up to 1 MiB that
// slides along the source, so the parser's look-ahead and the splitter's positioned
// reads of the frames just behind it are served without moving the source (over HTTP
// every move is a new request). The source is moved only for a byte outside the window
// and more than 512 KiB beyond it, never to or past its known length (HTTP sources
// refuse that place; reading there ends); positions past the length are refused. The
// length is asked once and again only for a position at or past it. Reads
// wait out short reads and "not ready" answers (-16) of the source, so a request
// delivers all its bytes unless the data ends or fails. The wait is bounded once for
// the adapter, not once per read: a source that gives no byte for the stall time-out
// (30 s, as the stream buffers wait) has stalled, and that read and every later one
// fail at once, so the parser ends instead of waiting again for each element; so does a
// source that fails with a network code (it gave up: its own time-out). `failure` keeps
// the source's last failure code for the splitter. Results: -1 for failures (Read also
// at the end of the data), never an exception.
//
// Ownership: the adapter holds one reference on each interface; it is created with new
// and owned by its user (the splitter), one per open file. Threads: one at a time.
#pragma once

#include <cstdint>
#include <vector>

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
  // The read window (allocated at the first read) and the positions it works with.
  static constexpr size_t kWindowSize = size_t(1) << 20;
  static constexpr size_t kWindowKeep = kWindowSize / 2;  // kept when the window slides
  std::vector<uint8_t> window;
  size_t windowFill = 0;       // bytes held, from windowStart
  int64_t windowStart = 0;     // the source position of window[0]
  int64_t sourcePosition = 0;  // where the next read from the source lands
  int64_t position = 0;        // the parser's position
  int64_t length = -1;         // the source's length when last asked, -1 before
  // A source that gives nothing for this long has stalled (sticky).
  static constexpr int64_t kStallTimeoutMs = 30000;
  int64_t stallTimeoutMs = kStallTimeoutMs;
  bool stalled = false;
  int failure = 0;  // the source's last failure code (0: none)
};

// The positioned read the splitter also uses to fetch a frame's bytes: count bytes at
// position, the number read (1 or more), or -1.
int VelmoraRead(InputStream* io, uint64_t position, void* buffer, int count);
