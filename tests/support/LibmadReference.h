// libmad as the reference decoder of MPEG audio (tests and benchmarks): the whole stream
// in one buffer, no module in between. Plain function; links libmad (the MP3 module's
// library brings it).
#pragma once

#include <mad.h>

#include <cstdint>
#include <vector>

namespace velmora::test {

// libmad over the whole stream in one buffer, each frame in its own layout, cut to 16 bits
// by the rule of the engine. `guarded` is the stream followed by MAD_BUFFER_GUARD zero
// bytes (libmad reads that far past the last frame). *out is cleared and keeps its
// capacity, so a caller that decodes again sizes it once. A layer III frame whose main
// data lies before the buffer (a stream cut after its start) gives a silent frame of its
// length, as the engine's module sends it.
inline void LibmadDecode(const std::vector<uint8_t>& guarded, std::vector<int16_t>* out) {
  out->clear();
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  mad_stream_buffer(&stream, guarded.data(), guarded.size());
  for (;;) {
    if (mad_frame_decode(&frame, &stream) != 0) {
      if (stream.error == MAD_ERROR_BADDATAPTR) {
        mad_frame_mute(&frame);
      } else {
        if (MAD_RECOVERABLE(stream.error)) continue;
        break;  // the end of the data
      }
    }
    mad_synth_frame(&synth, &frame);
    const unsigned channels = synth.pcm.channels;
    const size_t at = out->size();
    out->resize(at + size_t(synth.pcm.length) * channels);
    int16_t* o = out->data() + at;
    for (unsigned i = 0; i < synth.pcm.length; ++i) {
      for (unsigned c = 0; c < channels; ++c) {
        const mad_fixed_t v = synth.pcm.samples[c][i];
        *o++ = v >= MAD_F_ONE ? 32767 : v <= -MAD_F_ONE ? -32767 : int16_t(v >> 13);
      }
    }
  }
  mad_synth_finish(&synth);
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
}

// LibmadDecode over a copy of `bytes` with the guard added.
inline std::vector<int16_t> LibmadReference(std::vector<uint8_t> bytes) {
  bytes.resize(bytes.size() + MAD_BUFFER_GUARD, 0);
  std::vector<int16_t> out;
  LibmadDecode(bytes, &out);
  return out;
}

}  // namespace velmora::test
