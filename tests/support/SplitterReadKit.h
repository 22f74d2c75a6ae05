// What the splitters' read-path tests share: a seekable source over bytes that answers
// each read with at most `chunk` bytes and counts its reads and moves (ChunkedSource),
// the sources a splitter can be given for one file's bytes (in memory, in short reads,
// the engine's file reader, and that reader behind the document cache the splitter
// manager puts in front of local files), and a record of everything a splitter sends
// (stream, size, bytes' hash, time, flags) in the order it sends it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/MediaKit.h"

namespace velmora::test {

class ChunkedSource : public CImplements2<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>,
                                          IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>,
                                          CVelmoraObject> {
 public:
  ChunkedSource(std::string bytes, int chunk) : m_bytes(std::move(bytes)), m_chunk(chunk) {}
  int ReadData(void* dst, int size, int* read) override {
    ++reads;
    if (read) *read = 0;
    if (size < 0) return kStreamBadArgument;
    if (int64_t(m_pos) >= failAt) return kStreamReadError;
    if (m_pos >= m_bytes.size()) return kStreamEndOfData;
    const size_t n = std::min({m_bytes.size() - m_pos, size_t(size), size_t(m_chunk), size_t(failAt - int64_t(m_pos))});
    if (dst) std::memcpy(dst, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (read) *read = int(n);
    return kStreamOK;
  }
  int64_t GetBinDuration() override { return int64_t(m_bytes.size()); }
  int SetBinPosition(int64_t p) override {
    ++moves;
    if (p < 0 || p > int64_t(m_bytes.size())) return kStreamFailed;
    m_pos = size_t(p);
    return kStreamOK;
  }
  int64_t GetBinPosition() override { return int64_t(m_pos); }

  int reads = 0, moves = 0;
  int64_t failAt = INT64_MAX;  // reads fail from this position on

 private:
  std::string m_bytes;
  size_t m_pos = 0;
  int m_chunk;
};

// The bytes written to a temporary file for as long as it lives.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes, const std::string& extension)
      : m_path((std::filesystem::temp_directory_path() /
                ("velmora-read-kit-" + std::to_string(getpid()) + "-" + std::to_string(Counter()++) + extension))
                   .string()) {
    std::ofstream(m_path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
  }
  const std::string& Path() const { return m_path; }

 private:
  static int& Counter() {
    static int n = 0;
    return n;
  }
  std::string m_path;
};

enum class ReadKind { kMemory, kShortReads, kFileReader, kEngineChain };
inline const char* ReadKindName(ReadKind k) {
  switch (k) {
    case ReadKind::kMemory: return "memory";
    case ReadKind::kShortReads: return "short reads";
    case ReadKind::kFileReader: return "file reader";
    case ReadKind::kEngineChain: return "file reader behind the document cache";
  }
  return "";
}

using VKitSource = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>;

// The source of the kind for the bytes (file kinds read file, which holds them).
inline VKitSource SourceOfKind(ReadKind kind, const std::string& bytes, const TempFile& file) {
  switch (kind) {
    case ReadKind::kMemory: {
      Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> b(VelmoraCreate);
      b->InitFromBuffer(bytes.data(), int(bytes.size()));
      return VKitSource::Query(b.Object());
    }
    case ReadKind::kShortReads: return VKitSource(VelmoraNew<ChunkedSource>(bytes, 4093));
    case ReadKind::kFileReader:
    case ReadKind::kEngineChain: {
      VFileSystem files(VelmoraCreate);
      VKitSource reader = files ? files->CreateReader(UFromView(AsciiToU16(file.Path())).get(), 0) : VKitSource();
      if (kind == ReadKind::kFileReader || !reader) return reader;
      Var<IVelmoraSourceDocumentCache, CVIDTemplate<GID_IVelmoraSourceDocumentCache>> cache(VelmoraCreate);
      cache->SetSourceStream(reader);
      return VKitSource::Query(cache.Object());
    }
  }
  return VKitSource();
}

// One sample as a splitter sent it.
struct SentSample {
  int stream;
  int size;
  uint32_t hash;
  int64_t time;
  uint32_t flags;
  bool operator==(const SentSample&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const SentSample& s) {
  return o << "{stream " << s.stream << ", " << s.size << " bytes, hash " << s.hash << ", time " << s.time
           << ", flags " << s.flags << "}";
}

// A destination that adds what reaches it to a shared record under its stream number.
class SentLog : public CImplements1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>, CVelmoraObject> {
 public:
  SentLog(std::vector<SentSample>* record, int stream) : m_record(record), m_stream(stream) {}
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    m_record->push_back({m_stream, size, SampleHash(data, size), time, flags});
    return 0;
  }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }

 private:
  std::vector<SentSample>* m_record;
  int m_stream;
};

// Everything a push splitter of class S sends for the source: every sample to the end,
// then, after a seek to the middle of the duration, every sample again. Empty when the
// splitter refuses the source.
template <class S>
std::vector<SentSample> RecordPushSplitter(IVelmoraSourceStream* source) {
  std::vector<SentSample> record;
  Var<S> splitter(VelmoraNew<S>());
  if (!source || splitter->SetSourceStream(source) < 0) return record;
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  std::vector<Var<SentLog>> logs;
  for (int i = 0; i < streams->Count(); ++i) {
    logs.emplace_back(VelmoraNew<SentLog>(&record, i));
    streams->TGetIndexed(i)->SetDestMedia(logs.back().get());
  }
  auto toEnd = [&] {
    for (int guard = 0; guard < 10000000 && splitter->ProcessSample(nullptr) >= 0; ++guard) {
    }
  };
  toEnd();
  record.push_back({-1, 0, 0, 0, 0});  // the seek
  const int64_t duration = splitter->GetTimeDuration();
  if (duration > 0 && splitter->SetTimePosition(duration / 2, 0) >= 0) toEnd();
  return record;
}

}  // namespace velmora::test
