// NAL units from the decoder's input (contract in h264_decoder.h): 4-byte length-prefixed
// container samples and Annex B byte streams. Emulation-prevention bytes (03 after 00 00)
// are dropped while copying into nal_buf; every unit is followed by zeroed slack for the
// bit reader. A unit that does not fit nal_buf is dropped whole (never truncated).
#include <cstring>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_decoder.h"

namespace {

constexpr int kUnitCapacity = H264_NAL_BUF_SIZE - H264_NAL_SLACK;

void ZeroSlack(decoder_s* dec) { std::memset(dec->nal_buf + dec->nal_len, 0, H264_NAL_SLACK); }

int TakeHeader(decoder_s* dec) {
  const uint8_t h = dec->nal_buf[0];
  dec->nal_unit_type = h & 0x1F;
  dec->nal_ref_idc = (h >> 5) & 3;
  return (h & 0x80) ? -1 : 0;
}

// Copies n bytes, dropping each 03 that follows two zero bytes; returns the bytes stored
// or -1 when they do not fit.
int CopyUnescaped(uint8_t* out, const uint8_t* in, int n) {
  int o = 0, zeros = 0;
  for (int i = 0; i < n; i++) {
    const uint8_t b = in[i];
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    if (o < kUnitCapacity)
      out[o++] = b;
    else if (b)  // zeros past the end are trailing zeros; anything else does not fit
      return -1;
    zeros = b ? 0 : zeros + 1;
  }
  return o;
}

}  // namespace

int h264_get_nalu_container(decoder_s* dec) {
  if (dec->resync) {
    dec->resync = 0;
    dec->nal_partial = 0;
  }
  int consumed = 0;
  for (;;) {
    const uint8_t* d = dec->data_cur + consumed;
    const int remaining = int(dec->data_end - d);
    if (remaining <= 0) return H264_NO_UNIT;
    if (remaining < 4) return H264_NO_UNIT;
    if (d[0] & 0x80) return H264_BAD_LENGTH;
    int length;
    if (d[1] == 0 && d[2] == 0 && d[3] == 1) {
      // A start code where a length was expected: the unit runs to the next start code.
      length = remaining - 4;
      for (int i = 5; i + 2 < remaining; i++) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
          const int end = d[i - 1] == 0 && i - 1 > 4 ? i - 1 : i;
          length = end - 4;
          break;
        }
      }
    } else {
      length = int(uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3]);
    }
    if (length == 0) {  // carries no unit
      consumed += 4;
      continue;
    }
    const int avail = remaining - 4 < length ? remaining - 4 : length;
    // A length beyond the data consumes the rest of the sample.
    const int used = remaining - 4 < length ? remaining : length + 4;
    dec->nal_consumed = consumed + used;
    const int stored = CopyUnescaped(dec->nal_buf, d + 4, avail);
    if (stored < 0) {
      dec->nal_len = 0;
      ZeroSlack(dec);
      return H264_UNIT_DROPPED;
    }
    if (stored == 0) {
      consumed += used;
      continue;
    }
    dec->nal_len = stored;
    ZeroSlack(dec);
    if (TakeHeader(dec) < 0) {
      dec->wait_for_sync = 1;
      return H264_NO_UNIT;
    }
    return 0;
  }
}

int h264_find_first_annex_nalu(decoder_s* dec) {
  const uint8_t* d = dec->data_cur;
  const int n = int(dec->data_end - d);
  if (n < 5) return H264_NO_UNIT;
  for (int i = 0; i + 2 < n; i++) {
    if (d[i] != 0 || d[i + 1] != 0) continue;
    int behind;
    if (d[i + 2] == 1) {
      behind = (i + 3 < n && d[i + 3] == 0xE0) ? i + 11 : i + 3;  // skip an MPEG PES header
    } else if (d[i + 2] == 0 && i + 3 < n && d[i + 3] == 1) {
      behind = i + 4;
    } else {
      continue;
    }
    if (behind > n) return H264_NO_UNIT;
    dec->data_cur = d + behind;
    dec->resync = 0;
    dec->nal_partial = 0;
    dec->nal_overflow = 0;
    dec->nal_len = 0;
    dec->start_code_state = 0xFFFFFFFF;
    return 0;
  }
  return H264_NO_UNIT;
}

int h264_get_annex_nalu(decoder_s* dec) {
  for (;;) {
    const uint8_t* d = dec->data_cur;
    const int n = int(dec->data_end - d);
    if (n <= 0) {
      if (!dec->nal_partial) dec->nal_len = 0;
      return H264_NO_UNIT;
    }
    int out = dec->nal_partial ? dec->nal_len : 0;
    if (!dec->nal_partial) dec->nal_overflow = 0;
    uint32_t reg = dec->start_code_state;
    uint8_t* buf = dec->nal_buf;
    int i = 0;
    bool found = false;
    if (dec->nal_partial && reg != 0x00000001 && (reg & 0xFFFFFF) == 0x000001) {
      // The last input ended with 00 00 01; its next byte decides.
      if (d[0] < 0xB0) {
        found = true;
        i = -1;
      } else if (out < kUnitCapacity) {
        buf[out++] = 1;
      } else {
        dec->nal_overflow = 1;
      }
    }
    for (; !found && i < n; i++) {
      const uint8_t b = d[i];
      reg = reg << 8 | b;
      if (reg == 0x00000001) {
        found = true;
        break;
      }
      if ((reg & 0xFFFFFF) == 0x000001) {
        // 00 00 01 ends the unit unless an MPEG start code (>= 0xB0) follows.
        if (i + 1 >= n) {
          i++;  // decided by the next input's first byte
          break;
        }
        if (d[i + 1] < 0xB0) {
          found = true;
          break;
        }
      }
      if ((reg & 0xFFFFFF) == 0x000003) continue;  // emulation prevention
      if (out < kUnitCapacity)
        buf[out++] = b;
      else if (b)  // zeros past the end may be trailing zeros or a start code's
        dec->nal_overflow = 1;
    }
    if (!found) {
      dec->start_code_state = reg;
      dec->nal_len = out;
      dec->nal_partial = 1;
      return H264_NO_UNIT;
    }
    // The start code's zeros stay stored behind the unit; they read as trailing zeros.
    dec->start_code_state = 0xFFFFFFFF;
    dec->nal_consumed = i + 1;
    dec->nal_partial = 0;
    if (dec->nal_overflow) {
      dec->nal_overflow = 0;
      dec->nal_len = 0;
      ZeroSlack(dec);
      return H264_UNIT_DROPPED;
    }
    int len = out;
    while (len > 0 && buf[len - 1] == 0) len--;
    if (len == 0) {
      // Nothing between two start codes: go on behind the second one.
      dec->data_cur = d + i + 1;
      dec->nal_consumed = 0;
      continue;
    }
    dec->nal_len = out;
    ZeroSlack(dec);
    if (TakeHeader(dec) < 0) {
      dec->wait_for_sync = 1;
      return -1;
    }
    return 0;
  }
}

int h264_get_nalu_annex_b(decoder_s* dec) {
  if (dec->resync) {
    const int r = h264_find_first_annex_nalu(dec);
    if (r < 0) return r;
  }
  return h264_get_annex_nalu(dec);
}
