/*
 * Opens a media file with libavformat, copies the packets of one stream into samples with 100-ns
 * times and flags, and then builds a media type for them. AvDemux drives the work and reads the
 * packets first, because VideoType and AudioType look at the first sample's bytes as well as at
 * the container's extra data. Both lay out a format block as raw bytes and hand it to RecordType,
 * which makes the type object. Failing to open, probe or find the stream gives false, while a
 * coding that neither function handles gives a null type and true.
 */
#include "tests/support/AvDemuxKit.h"

#include <algorithm>
#include <cstring>

#include "Engine/API/IVelmoraMediaOps.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace velmora::test {

namespace {

// The target time base of av_rescale_q: a pts of 3000 in a 1/90000 base becomes 333333.
constexpr AVRational kEngineTime{1, 10000000};


// Answers false in every case, so a caller can report and leave in one return statement; a null
// error drops the text.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// A record type over a format block the constructor copies.
VVelmoraMediaType RecordType(const SGUID& major, const SGUID& sub, const SGUID& format,
                             const std::vector<uint8_t>& block, bool temporal) {
  // The record only borrows the block's memory through pbFormat, so the block has to live until
  // CreateDShowType returns.
  SAMMediaType t;
  t.majortype = major;
  t.subtype = sub;
  t.formattype = format;
  t.bFixedSizeSamples = temporal ? 0 : 1;
  t.bTemporalCompression = temporal ? 1 : 0;
  t.cbFormat = uint32_t(block.size());
  t.pbFormat = const_cast<uint8_t*>(block.data());
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  if (!records) return VVelmoraMediaType();
  return VVelmoraMediaType(records->CreateDShowType(&t));
}

// Grows the block when the value would not fit and never shrinks it, so bytes already behind the
// value survive. Copying with memcpy means the offset needs no alignment.
template <class T>
void Put(std::vector<uint8_t>& block, size_t offset, const T& value) {
  if (block.size() < offset + sizeof(T)) block.resize(offset + sizeof(T));
  std::memcpy(block.data() + offset, &value, sizeof(T));
}

// extraBytes is only counted into biSize here; the caller appends the bytes themselves behind the
// header.
SVideoInfoHeader VideoInfo(const AVStream* st, uint32_t compression, int extraBytes) {
  const AVCodecParameters* par = st->codecpar;
  SVideoInfoHeader v;
  v.rcSource = SRect{0, 0, par->width, par->height};
  v.rcTarget = v.rcSource;
  v.dwBitRate = uint32_t(par->bit_rate > 0 ? par->bit_rate : 0);
  // Multiplying before dividing keeps the precision: 25/1 gives 400000, and 30000/1001 gives
  // 333666 with the fraction cut off. Without a known rate the field keeps its default.
  if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0)
    v.AvgTimePerFrame = int64_t(10000000) * st->avg_frame_rate.den / st->avg_frame_rate.num;
  v.bmiHeader.biSize = uint32_t(sizeof(SBitmapInfoHeader) + extraBytes);
  v.bmiHeader.biWidth = par->width;
  v.bmiHeader.biHeight = par->height;
  v.bmiHeader.biPlanes = 1;
  v.bmiHeader.biBitCount = 24;
  v.bmiHeader.biCompression = compression;
  v.bmiHeader.biSizeImage = uint32_t(par->width * par->height * 3);
  return v;
}

// The first SPS and PPS of an avcC record as [len][SPS][len][PPS]; false when the record
// is not one.
bool AvcSequenceHeader(const std::vector<uint8_t>& avcc, std::vector<uint8_t>* header, int* lengthSize) {
  if (avcc.size() < 7 || avcc[0] != 1) return false;
  *lengthSize = (avcc[4] & 3) + 1;
  // The low five bits of byte 5 hold the SPS count, so 0xE1 means one.
  size_t pos = 5;
  const int sps = avcc[pos++] & 31;
  std::vector<uint8_t> out;
  // The first pass walks the SPS entries and the second the PPS entries. The PPS count sits right
  // behind the last SPS, so it can be read only once the first pass has moved pos there; a record
  // that ends before it counts as zero.
  for (int kind = 0; kind < 2; ++kind) {
    const int count = kind == 0 ? sps : (pos < avcc.size() ? avcc[pos++] : 0);
    for (int i = 0; i < count; ++i) {
      if (pos + 2 > avcc.size()) return false;
      const size_t len = size_t(avcc[pos]) << 8 | avcc[pos + 1];
      if (pos + 2 + len > avcc.size()) return false;
      // Only the first entry of each kind is kept, with its two length bytes; the others are still
      // stepped over to keep pos right. An SPS of 25 bytes and a PPS of 4 give a 33-byte header.
      if (i == 0) out.insert(out.end(), avcc.begin() + long(pos), avcc.begin() + long(pos + 2 + len));
      pos += 2 + len;
    }
    if (count == 0) return false;
  }
  *header = std::move(out);
  return true;
}

// The three Vorbis header packets from Xiph-laced extra data.
bool XiphHeaders(const std::vector<uint8_t>& extra, std::vector<uint8_t> packets[3]) {
  // The first byte is the packet count less one, so three packets show as 2.
  if (extra.size() < 3 || extra[0] != 2) return false;
  size_t pos = 1, sizes[3] = {};
  // A laced size is a run of 255s plus the first smaller byte: 255, 10 means 265. Only two sizes
  // are stored.
  for (int i = 0; i < 2; ++i) {
    while (pos < extra.size() && extra[pos] == 255) sizes[i] += extra[pos++];
    if (pos >= extra.size()) return false;
    sizes[i] += extra[pos++];
  }
  if (pos + sizes[0] + sizes[1] > extra.size()) return false;
  // The last packet takes whatever is left; the check above keeps this subtraction from wrapping.
  sizes[2] = extra.size() - pos - sizes[0] - sizes[1];
  for (int i = 0; i < 3; ++i) {
    packets[i].assign(extra.begin() + long(pos), extra.begin() + long(pos + sizes[i]));
    pos += sizes[i];
  }
  return true;
}

VVelmoraMediaType VideoType(const AVStream* st, const std::vector<uint8_t>& extra, const std::vector<uint8_t>& first,
                            AvDemuxedStream* out, bool* prependConfig) {
  const AVCodecParameters* par = st->codecpar;
  *prependConfig = false;
  uint32_t code = 0;
  switch (par->codec_id) {
    case AV_CODEC_ID_H264: {
      std::vector<uint8_t> header;
      int lengthSize = 4;
      // Extra data in Annex B form begins with a zero byte, not version 1, so it fails here and
      // the stream becomes plain H264.
      if (AvcSequenceHeader(extra, &header, &lengthSize)) {
        code = VelmoraFourCC("AVC1");
        // At least the whole structure is allocated, even when the header is shorter than its
        // tail, and fields not written below stay zero.
        std::vector<uint8_t> block(std::max<size_t>(sizeof(SMpeg2VideoInfo), kMpeg2SequenceHeaderOffset + header.size()));
        const SVideoInfoHeader v1 = VideoInfo(st, code, 0);
        SVideoInfoHeader2 v;
        v.rcSource = v1.rcSource;
        v.rcTarget = v1.rcTarget;
        v.dwBitRate = v1.dwBitRate;
        v.AvgTimePerFrame = v1.AvgTimePerFrame;
        // The picture's display aspect: its size widened by the stream's sample aspect.
        const AVRational sar = par->sample_aspect_ratio.num > 0 && par->sample_aspect_ratio.den > 0
                                   ? par->sample_aspect_ratio
                                   : AVRational{1, 1};
        // The ratio is not reduced: 720x576 with sample aspect 16:15 gives 11520 by 8640, which is
        // 4:3.
        v.dwPictAspectRatioX = uint32_t(int64_t(par->width) * sar.num);
        v.dwPictAspectRatioY = uint32_t(int64_t(par->height) * sar.den);
        v.bmiHeader = v1.bmiHeader;
        Put(block, 0, v);
        Put(block, offsetof(SMpeg2VideoInfo, cbSequenceHeader), uint32_t(header.size()));
        // The header starts with two length bytes and the NAL header byte, so the SPS profile is
        // at index 3 and the level at index 5.
        Put(block, offsetof(SMpeg2VideoInfo, dwProfile), uint32_t(header.size() > 3 ? header[3] : 0));
        Put(block, offsetof(SMpeg2VideoInfo, dwLevel), uint32_t(header.size() > 5 ? header[5] : 0));
        Put(block, offsetof(SMpeg2VideoInfo, dwFlags), uint32_t(lengthSize));
        std::memcpy(block.data() + kMpeg2SequenceHeaderOffset, header.data(), header.size());
        out->fourcc = code;
        return RecordType(SGUID_MEDIATYPE_Video, VelmoraFourCCGUID(code), SGUID_FORMAT_MPEG2Video, block, true);
      }
      code = VelmoraFourCC("H264");
      break;
    }
    case AV_CODEC_ID_MPEG4:
      // The size test comes before the comparison so that std::equal cannot read past the end of a
      // short first sample.
      code = par->codec_tag ? VelmoraUpcaseFourCC(par->codec_tag) : VelmoraFourCC("MP4V");
      *prependConfig = !extra.empty() &&
                       (first.size() < extra.size() || !std::equal(extra.begin(), extra.end(), first.begin()));
      break;
    case AV_CODEC_ID_H263: code = VelmoraFourCC("H263"); break;
    case AV_CODEC_ID_FLV1: code = VelmoraFourCC("FLV1"); break;
    case AV_CODEC_ID_MSMPEG4V3: code = par->codec_tag ? VelmoraUpcaseFourCC(par->codec_tag) : VelmoraFourCC("DIV3"); break;
    default: return VVelmoraMediaType();
  }
  const bool withConfig = par->codec_id == AV_CODEC_ID_MPEG4 && !extra.empty();
  std::vector<uint8_t> block(sizeof(SVideoInfoHeader));
  Put(block, 0, VideoInfo(st, code, withConfig ? int(extra.size()) : 0));
  if (withConfig) block.insert(block.end(), extra.begin(), extra.end());
  out->fourcc = code;
  return RecordType(SGUID_MEDIATYPE_Video, VelmoraFourCCGUID(code), SGUID_FORMAT_VideoInfo, block, true);
}

VVelmoraMediaType AudioType(const AVStream* st, const std::vector<uint8_t>& extra, const std::vector<uint8_t>& first,
                            AvDemuxedStream* out) {
  const AVCodecParameters* par = st->codecpar;
  SWaveFormatEx w;
  w.nChannels = uint16_t(par->ch_layout.nb_channels);
  w.nSamplesPerSec = uint32_t(par->sample_rate);
  w.nAvgBytesPerSec = uint32_t(par->bit_rate / 8);
  std::vector<uint8_t> tail;
  SGUID format = SGUID_FORMAT_WaveFormatEx;
  SGUID sub;
  switch (par->codec_id) {
    case AV_CODEC_ID_AAC:
      w.wFormatTag = kWaveFormatTagAAC;
      w.wBitsPerSample = 16;
      w.nBlockAlign = 1;
      // Extra data wins; only without it is the first sample checked for the ADTS sync bits,
      // twelve ones. Seven bytes is the header length without a CRC, so the tail is then 11 bytes.
      if (!extra.empty()) {
        tail = extra;
      } else if (first.size() >= 7 && first[0] == 0xFF && (first[1] & 0xF0) == 0xF0) {
        tail = {'A', 'd', 'T', 's'};
        tail.insert(tail.end(), first.begin(), first.begin() + 7);
      }
      break;
    case AV_CODEC_ID_MP3:
      w.wFormatTag = kWaveFormatTagMP3;
      w.nBlockAlign = 1;
      break;
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP1:
      w.wFormatTag = kWaveFormatTagMPEG;
      w.nBlockAlign = 1;
      break;
    case AV_CODEC_ID_VORBIS: {
      std::vector<uint8_t> headers[3];
      if (!XiphHeaders(extra, headers)) return VVelmoraMediaType();
      SVorbisFormat2 v;
      v.nChannels = uint32_t(w.nChannels);
      v.nSamplesPerSec = w.nSamplesPerSec;
      v.nBitsPerSample = 16;
      std::vector<uint8_t> block(sizeof(v));
      for (int i = 0; i < 3; ++i) {
        v.headerSize[i] = uint32_t(headers[i].size());
        block.insert(block.end(), headers[i].begin(), headers[i].end());
      }
      // Written last, because the loop fills in headerSize while it appends the packets behind the
      // space reserved for the structure.
      Put(block, 0, v);
      out->fourcc = 0;
      return RecordType(SGUID_MEDIATYPE_Audio, SGUID_MEDIASUBTYPE_Vorbis2, SGUID_FORMAT_VorbisFormat2, block, false);
    }
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_F32LE:
      w.wFormatTag = par->codec_id == AV_CODEC_ID_PCM_F32LE ? kWaveFormatTagFloat : kWaveFormatTagPCM;
      // PCM replaces the bit-rate estimate with exact figures: 16-bit stereo at 44100 Hz gives a
      // block of 4 bytes and 176400 bytes per second.
      w.wBitsPerSample = uint16_t(av_get_bits_per_sample(par->codec_id));
      w.nBlockAlign = uint16_t(w.nChannels * w.wBitsPerSample / 8);
      w.nAvgBytesPerSec = w.nBlockAlign * w.nSamplesPerSec;
      break;
    default:
      return VVelmoraMediaType();
  }
  sub = VelmoraFourCCGUID(uint32_t(w.wFormatTag));
  w.cbSize = uint16_t(tail.size());
  std::vector<uint8_t> block(sizeof(w));
  Put(block, 0, w);
  block.insert(block.end(), tail.begin(), tail.end());
  out->fourcc = w.wFormatTag;
  out->bitsPerSample = w.wBitsPerSample;
  return RecordType(SGUID_MEDIATYPE_Audio, sub, format, block, false);
}

}  // namespace

// Samples are appended and old fields are not cleared, so pass a fresh stream.
bool AvDemux(const std::string& path, AvStreamKind kind, AvDemuxedStream* stream, std::string* error) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return Fail(error, "cannot open " + path);
  // Closes the file on every return below; st and par point into fmt and are valid only until
  // then.
  struct SClose {
    AVFormatContext** f;
    ~SClose() { avformat_close_input(f); }
  } closeFmt{&fmt};
  if (avformat_find_stream_info(fmt, nullptr) < 0) return Fail(error, "no stream information in " + path);
  const AVMediaType want = kind == AvStreamKind::Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
  const int index = av_find_best_stream(fmt, want, -1, -1, nullptr, 0);
  if (index < 0) return Fail(error, "no such stream in " + path);
  const AVStream* st = fmt->streams[index];
  const AVCodecParameters* par = st->codecpar;
  stream->codecName = avcodec_get_name(par->codec_id);
  stream->width = par->width;
  stream->height = par->height;
  stream->sampleRate = par->sample_rate;
  stream->channels = par->ch_layout.nb_channels;
  const std::vector<uint8_t> extra(par->extradata, par->extradata + par->extradata_size);

  // The parser tells B pictures; it needs the codec configuration (H.264 in MP4).
  AVCodecParserContext* parser = kind == AvStreamKind::Video ? av_parser_init(par->codec_id) : nullptr;
  AVCodecContext* context = parser ? avcodec_alloc_context3(nullptr) : nullptr;
  // Without a usable context the parser is dropped too: samples are still read, but none is marked
  // as a B picture.
  if (context && avcodec_parameters_to_context(context, par) < 0) {
    avcodec_free_context(&context);
    av_parser_close(parser);
    parser = nullptr;
  }
  // Packets hold whole frames, so the parser need not look for frame boundaries, and pict_type
  // describes the packet just given.
  if (parser) parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;

  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == index && pkt->size > 0) {
      AvSample s;
      // Copied, because av_packet_unref below releases the packet's bytes.
      s.data.assign(pkt->data, pkt->data + pkt->size);
      // AVI gives its frame-index times only, in file order (the video decoder base puts
      // them in display order).
      const int64_t t = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
      if (t == AV_NOPTS_VALUE)
        s.flags |= kSampleNoTime;
      else
        s.time = av_rescale_q(t, st->time_base, kEngineTime);
      if (pkt->flags & AV_PKT_FLAG_KEY) s.flags |= kSampleKeyFrame;
      if (parser) {
        // The parser's output is ignored; only its pict_type is used.
        uint8_t* out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser, context, &out, &outSize, pkt->data, pkt->size, pkt->pts, pkt->dts, pkt->pos);
        if (parser->pict_type == AV_PICTURE_TYPE_B) s.flags |= kSampleBPicture;
      }
      stream->samples.push_back(std::move(s));
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  if (parser) av_parser_close(parser);
  if (context) avcodec_free_context(&context);

  // A raw video stream has no times: without B pictures, display order is file order,
  // one picture per frame period.
  const bool untimed = std::all_of(stream->samples.begin(), stream->samples.end(),
                                   [](const AvSample& x) { return (x.flags & kSampleNoTime) != 0; });
  const bool reordered = std::any_of(stream->samples.begin(), stream->samples.end(),
                                     [](const AvSample& x) { return (x.flags & kSampleBPicture) != 0; });
  if (kind == AvStreamKind::Video && untimed && !reordered && st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0) {
    for (size_t i = 0; i < stream->samples.size(); ++i) {
      // Each time is computed from the index, so rounding does not add up: picture 3 at 25 frames
      // per second gets 1200000.
      stream->samples[i].time = av_rescale_q(int64_t(i), av_inv_q(st->r_frame_rate), kEngineTime);
      stream->samples[i].flags &= ~kSampleNoTime;
    }
  }

  // Taken after the loop and before any configuration is inserted, so the type is judged by the
  // bytes as stored.
  const std::vector<uint8_t> first = stream->samples.empty() ? std::vector<uint8_t>() : stream->samples[0].data;
  if (kind == AvStreamKind::Video) {
    bool prepend = false;
    stream->type = VideoType(st, extra, first, stream, &prepend);
    if (prepend && !stream->samples.empty())
      stream->samples[0].data.insert(stream->samples[0].data.begin(), extra.begin(), extra.end());
  } else {
    stream->type = AudioType(st, extra, first, stream);
  }
  return true;
}

}  // namespace velmora::test
