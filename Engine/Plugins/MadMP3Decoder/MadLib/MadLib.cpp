#include "Engine/Plugins/MadMP3Decoder/MadLib/MadLib.h"

#include <cstring>
#include <new>

namespace {

constexpr unsigned int kTagMpegAudio = 0x50;
constexpr unsigned int kTagMp3 = 0x55;

// The stream reads the caller's bytes.
void ReadDirect(STMADDataStruct* d, const unsigned char* data, int length) {
  mad_stream_buffer(&d->stream, data, length > 0 ? unsigned(length) : 0);
  d->buffered = false;
  d->data_end = nullptr;
  d->leftover = 0;
}

// The stream reads the first length bytes of the carry buffer.
void ReadBuffer(STMADDataStruct* d, int length) {
  mad_stream_buffer(&d->stream, d->buffer, unsigned(length));
  d->buffered = true;
}

// Keeps [from, end) of what the stream reads at the start of the carry buffer (its last
// kMadCarryBytes when longer) and points the stream at it.
void Carry(STMADDataStruct* d, const unsigned char* from, const unsigned char* end) {
  long length = end - from;
  if (length > kMadCarryBytes) {
    from = end - kMadCarryBytes;  // junk, or no frame that fits: only the newest bytes stay
    length = kMadCarryBytes;
  }
  if (length > 0 && from != d->buffer) std::memmove(d->buffer, from, size_t(length));
  ReadBuffer(d, int(length));
  d->leftover = int(length);
  d->data_end = d->buffer + length;
}

int HeaderChannels(const STMADDataStruct* d) { return MAD_NCHANNELS(&d->frame.header); }

}  // namespace

STMADDataStruct* InitCodecA(unsigned int tag, int outChannels) {
  if ((tag != kTagMpegAudio && tag != kTagMp3) || outChannels < 1 || outChannels > 32) return nullptr;
  auto* d = new (std::nothrow) STMADDataStruct;
  if (!d) return nullptr;
  mad_stream_init(&d->stream);
  mad_frame_init(&d->frame);
  mad_synth_init(&d->synth);
  d->state = kMadStateFresh;
  d->data_end = nullptr;
  d->out_channels = outChannels;
  return d;
}

void CloseCodecA(STMADDataStruct* d) {
  if (!d) return;
  mad_synth_finish(&d->synth);
  mad_frame_finish(&d->frame);
  mad_stream_finish(&d->stream);
  delete d;
}

int AppendData(STMADDataStruct* d, const unsigned char* data, int length) {
  const int leftover = d->buffered ? int(d->stream.bufend - d->buffer) : 0;
  const int taken = length < kMadCarryBytes - leftover ? length : kMadCarryBytes - leftover;
  if (taken > 0) std::memcpy(d->buffer + leftover, data, size_t(taken));
  ReadBuffer(d, leftover + taken);
  d->leftover = leftover;
  d->data_end = d->buffer + leftover + taken;
  return taken;
}

int DecodeSingleFrame(STMADDataStruct* d) {
  mad_stream* s = &d->stream;
  if (s->bufend - s->next_frame < MAD_BUFFER_GUARD) {
    s->error = MAD_ERROR_NONE;
    return kMadNeedData;
  }
  if (mad_frame_decode(&d->frame, s) == 0) return kMadFrameDecoded;
  // A layer III frame whose main data began in frames before the stream started afresh
  // (after a seek): its header is whole, its sound is not there. It is sent silent, so
  // that the frames after it keep their times.
  if (s->error == MAD_ERROR_BADDATAPTR) return kMadSilentFrame;
  if (s->error == MAD_ERROR_LOSTSYNC) {
    if (d->buffered && d->data_end && (d->data_end == s->this_frame || d->data_end == s->next_frame)) {
      s->error = MAD_ERROR_NONE;
      return kMadNeedData;
    }
    return kMadResync;
  }
  if (MAD_RECOVERABLE(s->error)) return kMadResync;
  if (s->error == MAD_ERROR_BUFLEN) {
    s->error = MAD_ERROR_NONE;
    return kMadNeedData;
  }
  return kMadFailure;
}

int SendDataOutput(STMADDataStruct* d, short** write, short* end) {
  const int n = d->synth.pcm.length;
  const int c = d->out_channels;
  if (end - *write <= long(c) * n) return 1;
  const mad_fixed_t* left = d->synth.pcm.samples[0];
  const mad_fixed_t* right = d->synth.pcm.channels == 2 ? d->synth.pcm.samples[1] : left;
  short* w = *write;
  for (int i = 0; i < n; ++i) {
    if (c == 1) {
      // A stereo frame into one channel: the average of its two.
      *w++ = MadFixedTo16(mad_fixed_t((int64_t(left[i]) + int64_t(right[i])) >> 1));
    } else {
      *w++ = MadFixedTo16(left[i]);
      *w++ = MadFixedTo16(right[i]);
      for (int k = 2; k < c; ++k) *w++ = 0;
    }
  }
  *write = w;
  return 0;
}

int DecodeFrameA(STMADDataStruct* d, const unsigned char* data, int* inLength, short* out, int* outLength,
                 int discontinuity) {
  if (!d || !data || !inLength || !out || !outLength) return kMadFailure;
  const int available = *inLength > 0 ? *inLength : 0;
  short* write = out;
  short* const end = out + (*outLength > 0 ? *outLength : 0);
  int appended = 0;

  if (discontinuity) {
    // The stream starts afresh, the synthesis filter and the overlap of the frame before
    // cleared as at the very start: every frame after it is decoded and sent, so the
    // sound keeps the times of the frames it came from.
    mad_stream_finish(&d->stream);
    mad_stream_init(&d->stream);
    mad_synth_mute(&d->synth);
    mad_frame_mute(&d->frame);
    d->synth.phase = 0;
    d->state = kMadStateFresh;
    ReadDirect(d, data, available);
  } else if (d->state != kMadStateWaiting) {
    ReadDirect(d, data, available);
  } else {
    if (available == 0) {
      *outLength = 0;
      return HeaderChannels(d);
    }
    appended = AppendData(d, data, available);
  }

  bool go = true;
  if (d->state == kMadStateRoomShort && SendDataOutput(d, &write, end) == 1) go = false;
  while (go) {
    const int step = DecodeSingleFrame(d);
    switch (step) {
      case kMadFrameDecoded:
      case kMadSilentFrame:
        if (d->buffered) {
          // A frame that ends inside the appended bytes: the rest is read in place.
          const long offset = d->stream.next_frame - (d->buffer + d->leftover);
          if (offset >= 0) ReadDirect(d, data + offset, available - int(offset));
        }
        if (step == kMadSilentFrame) {
          mad_frame_mute(&d->frame);
          d->stream.error = MAD_ERROR_NONE;
        }
        mad_synth_frame(&d->synth, &d->frame);
        if (SendDataOutput(d, &write, end) == 1) {
          d->state = kMadStateRoomShort;
          go = false;
        } else {
          d->state = kMadStateConsumed;
        }
        break;
      case kMadResync:
        mad_stream_sync(&d->stream);
        break;
      case kMadNeedData:
        go = false;
        if (d->stream.next_frame >= d->stream.bufend) {
          d->state = kMadStateConsumed;
        } else if (!d->buffered) {
          Carry(d, d->stream.next_frame, d->stream.bufend);
          d->state = kMadStateWaiting;
        } else {
          const long offset = d->stream.next_frame - (d->buffer + d->leftover);
          if (offset >= 0) {
            // The next frame starts in the appended bytes: it is taken from the caller's.
            ReadDirect(d, data + offset, available - int(offset));
            go = true;
          } else if (appended < available) {
            // The buffer is full and what waits in it still makes no frame: it never
            // will; decoding goes on with the caller's bytes that were not appended.
            ReadDirect(d, data + appended, available - appended);
            go = true;
          } else {
            Carry(d, d->stream.next_frame, d->stream.bufend);
            d->state = kMadStateWaiting;
          }
        }
        break;
      default:
        d->state = kMadStateFailed;
        go = false;
        break;
    }
  }

  *outLength = int(write - out);
  if (d->state == kMadStateFailed) return kMadFailure;
  if (d->state == kMadStateRoomShort && !d->buffered) *inLength = int(d->stream.next_frame - data);
  return (d->state == kMadStateRoomShort ? 1 << 16 : 0) + HeaderChannels(d);
}
