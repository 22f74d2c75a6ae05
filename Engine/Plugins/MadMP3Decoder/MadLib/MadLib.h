// MadLib: libmad behind a few plain functions over one record, STMADDataStruct, for the
// MP3 codec module (MPEG-1/2/2.5 audio, layers I to III, into interleaved 16-bit PCM).
//
// Input comes in pieces of any size. libmad decodes a frame only when the frame and 8
// bytes after it (MAD_BUFFER_GUARD) lie in one buffer, so the record either reads the
// caller's bytes in place (direct mode) or, when a frame straddles two calls, its own
// carry buffer of kMadCarryBytes holding the frame's start with the next call's first
// bytes appended (buffered mode); as soon as a frame ends inside the appended bytes it
// goes back to the caller's bytes. Every call consumes all its input except when the
// output room runs out: then the synthesized frame waits in the record and the bytes
// after it are left to the caller.
//
// States (STMADDataStruct::state): kMadStateFresh after opening or a discontinuity,
// kMadStateWaiting bytes wait in the carry buffer, kMadStateRoomShort a synthesized
// frame waits for room, kMadStateConsumed everything was used, kMadStateFailed libmad
// failed beyond recovery (the next call starts afresh on the caller's bytes).
//
// Output: each frame in the announced layout out_channels: a mono frame goes to the
// first two channels alike, a stereo frame into one channel as the average of its two,
// channels beyond two stay silent. Samples are libmad's fixed point with 28 fraction
// bits cut to 16 bits (MadFixedTo16: clipped at +-32767). A discontinuity clears the
// synthesis filter as at the start; no frame is muted or left out, and a layer III
// frame whose main data lay before it (the bit reservoir of frames before a seek) is sent
// as a silent frame of its length.
//
// Bounds: the carry buffer never takes more than kMadCarryBytes; a longer tail (junk,
// or a free-format "frame" larger than any real one) keeps only its last bytes, and
// bytes that wait in the carry buffer but can never complete a frame are dropped.
//
// Plain functions: no locking; one record per decoder, used by one thread at a time.
#pragma once

#include <mad.h>

#include <cstdint>

// The carry buffer: a frame of the largest size libmad accepts and its 8 guard bytes.
inline constexpr int kMadCarryBytes = 5778;

inline constexpr int kMadStateFresh = 3;
inline constexpr int kMadStateWaiting = 0;
inline constexpr int kMadStateRoomShort = 1;
inline constexpr int kMadStateConsumed = 2;
inline constexpr int kMadStateFailed = -1;

// DecodeSingleFrame results.
inline constexpr int kMadFrameDecoded = 3;
inline constexpr int kMadSilentFrame = 4;  // a whole header without its main data: sent silent
inline constexpr int kMadNeedData = 0;
inline constexpr int kMadResync = -2;
inline constexpr int kMadFailure = -1;

struct STMADDataStruct {
  mad_stream stream;
  mad_synth synth;
  mad_frame frame;
  unsigned char buffer[kMadCarryBytes];
  int state = kMadStateFresh;
  const unsigned char* data_end = nullptr;  // end of the bytes the last append placed in buffer
  int out_channels = 2;   // the announced layout
  bool buffered = false;  // the stream reads buffer
  int leftover = 0;       // buffered mode: the bytes that waited in buffer before the append
};

// A new record for format tag 0x50 (MPEG-1 audio) or 0x55 (MP3) writing out_channels
// channels (1 to 32); null for other tags or on a refused allocation.
STMADDataStruct* InitCodecA(unsigned int tag, int outChannels);
void CloseCodecA(STMADDataStruct* d);

// Decodes what it can of data (*inLength bytes) into out (room *outLength 16-bit values).
// On return *outLength is the values written and *inLength the bytes consumed. Result:
// -1 on failure (a null argument, or libmad failed beyond recovery); else (1 when the
// room ran out, otherwise 0) << 16, plus the channel count of the last frame header.
int DecodeFrameA(STMADDataStruct* d, const unsigned char* data, int* inLength, short* out, int* outLength,
                 int discontinuity);

// The parts of DecodeFrameA. AppendData puts up to length bytes behind what waits in
// buffer, points the stream at the buffer and answers the bytes taken.
int AppendData(STMADDataStruct* d, const unsigned char* data, int length);
// kMadFrameDecoded, kMadSilentFrame, kMadNeedData, kMadResync or kMadFailure.
int DecodeSingleFrame(STMADDataStruct* d);
// Writes the synthesized frame at *write (advanced) when it fits before end: 0, or 1
// when the room is short (exactly the frame's values is short too) and nothing is
// written.
int SendDataOutput(STMADDataStruct* d, short** write, short* end);

// libmad's fixed point (28 fraction bits) to 16 bits: 1.0 and above give 32767, -1.0 and
// below -32767, everything else the value shifted right by 13 (rounded down).
inline short MadFixedTo16(mad_fixed_t v) {
  if (v >= MAD_F_ONE) return 32767;
  if (v <= -MAD_F_ONE) return -32767;
  return short(v >> (MAD_F_FRACBITS - 15));
}
