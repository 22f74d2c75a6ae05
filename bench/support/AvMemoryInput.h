// libavformat reading a file held in memory, for the demultiplexer benchmarks' reference
// runs: an AVIO context over the bytes (reads and seeks) and a format context opened on it
// with a named demuxer. Header-only; the benchmark links libavformat.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

#include <algorithm>
#include <cstring>
#include <string>

class CAvMemoryInput {
 public:
  // Opens the bytes with the demuxer named `format`; ok() tells whether it worked.
  CAvMemoryInput(const std::string& file, const char* format) : m_file(&file) {
    const int bufferSize = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(bufferSize));
    m_io = avio_alloc_context(buffer, bufferSize, 0, this, &Read, nullptr, &Seek);
    m_context = avformat_alloc_context();
    m_context->pb = m_io;
    if (avformat_open_input(&m_context, nullptr, av_find_input_format(format), nullptr) < 0) m_context = nullptr;
  }
  ~CAvMemoryInput() {
    if (m_context) avformat_close_input(&m_context);
    av_freep(&m_io->buffer);
    avio_context_free(&m_io);
  }
  CAvMemoryInput(const CAvMemoryInput&) = delete;
  CAvMemoryInput& operator=(const CAvMemoryInput&) = delete;

  bool ok() const { return m_context != nullptr; }
  // Reads every packet to the end: their count; *bytes grows by their sizes.
  int ReadAll(int64_t* bytes) {
    AVPacket* packet = av_packet_alloc();
    int packets = 0;
    while (av_read_frame(m_context, packet) >= 0) {
      *bytes += packet->size;
      ++packets;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return packets;
  }

 private:
  static int Read(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<CAvMemoryInput*>(opaque);
    const int64_t left = int64_t(self->m_file->size()) - self->m_position;
    if (left <= 0) return AVERROR_EOF;
    const int n = int(std::min<int64_t>(size, left));
    std::memcpy(buffer, self->m_file->data() + self->m_position, size_t(n));
    self->m_position += n;
    return n;
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<CAvMemoryInput*>(opaque);
    const int64_t size = int64_t(self->m_file->size());
    if (whence == AVSEEK_SIZE) return size;
    const int64_t to = (whence & ~AVSEEK_FORCE) == SEEK_CUR   ? self->m_position + offset
                       : (whence & ~AVSEEK_FORCE) == SEEK_END ? size + offset
                                                              : offset;
    if (to < 0 || to > size) return -1;
    self->m_position = to;
    return to;
  }

  const std::string* m_file;
  int64_t m_position = 0;
  AVIOContext* m_io = nullptr;
  AVFormatContext* m_context = nullptr;
};
