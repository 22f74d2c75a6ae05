// Media test kit: fakes for the stage protocol and a counting COM allocation service.
//
//   FakeDest      a destination that records every call (types, samples with a copy of
//                 their bytes and a hash, segments, ends) in order (Order()), answers with
//                 chosen results (or a type filter's answer) and,
//                 when asked to, lends buffers of its own (IVelmoraDestMediaDirect) and
//                 corrects offered types (IVelmoraMediaTypeCorrector)
//   FakeStream    an output stream with a list of supported types, a chosen answer to
//                 SetDestMediaType, and the destination it was connected to
//   CountingCOM   an IVelmoraCOM that tracks every block: FreeCOMMem of a block it did not
//                 hand out (or twice) is counted as a bad free; it can refuse allocations
//   SourceStream  a source's output stream: its type, whether it is separated from the
//                 other streams of its file, and which file and stream number it is
//   FakeGrabber   a next stage: connects each stream to a new destination (makeDest, else
//                 a FakeDest; with type negotiation when asked, or through a type filter
//                 as a real next stage's manager does) or refuses the streams the test
//                 chooses; NewSegment can run a hook
//   CallLog       the shared, ordered record of calls of several fakes
//   CodecFixture<T>  a fixture: a fake codec of class T and a recording destination
//   MediaToolboxTest  a fixture: the toolbox and both type constructors over a counting
//                 allocator; every record and format block they make must be freed
//                 exactly once by the end of each test
//
// All are engine objects: make them with VelmoraNew inside a services object and hold
// them in a Var. The fakes lock their own state, so producer and consumer threads may
// share them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraCOM.h"
#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaStages.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/Common/DestMediaBuffer.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Core/MediaTypeConstructor.h"
#include "Engine/Media/Core/VelmoraDSTypeConstructor.h"
#include "Engine/Media/Core/VelmoraMediaOps.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {

// Ordered names of calls across fakes ("dest.SetMediaType", "stream.SetDestMediaType").
struct CallLog {
  std::mutex lock;
  std::vector<std::string> calls;
  void Add(const std::string& c) {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back(c);
  }
};

// FNV-1a over a sample's bytes: recorded so that long runs can be compared cheaply.
inline uint32_t SampleHash(const void* data, int size) {
  uint32_t h = 2166136261u;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (int i = 0; p && i < size; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

struct RecordedSample {
  std::vector<uint8_t> bytes;
  uint32_t hash = 0;
  const void* data = nullptr;
  int size = 0;
  int64_t time = 0;
  uint32_t flags = 0;
};

using FakeDestBase = CImplements2<IVelmoraDestMediaDirect, CVIDTemplate<GID_IVelmoraDestMediaDirect>,
                                  IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>,
                                  CVelmoraObject>;

class FakeDest : public FakeDestBase {
 public:
  explicit FakeDest(CallLog* log = nullptr, std::string name = "dest") : m_log(log), m_name(std::move(name)) {}

  // Answers; lending: GetBuffer hands out buffers of its own (else -1); correcting: a type
  // CorrectMediaType offers instead (a corrector that returns null is still a corrector).
  int setTypeResult = 0, sendResult = 0, newSegmentResult = 0, endResult = 0;
  // When set, SetMediaType answers what it returns for the type (in place of setTypeResult).
  std::function<int(IVelmoraMediaType*)> typeFilter;
  bool lends = false;
  bool answersCorrector = false;
  VVelmoraMediaType correction;
  int infoSamples = 7, infoBytes = 7000;

  int SetMediaType(IVelmoraMediaType* type) override {
    Log("SetMediaType");
    CAutoLock lock(m_mutex);
    types.push_back(type);
    order += 'T';
    return typeFilter ? typeFilter(type) : setTypeResult;
  }
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    CAutoLock lock(m_mutex);
    RecordedSample s;
    if (data && size > 0) s.bytes.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    s.hash = SampleHash(data, size);
    s.data = data;
    s.size = size;
    s.time = time;
    s.flags = flags;
    samples.push_back(std::move(s));
    order += 'S';
    return sendResult;
  }
  int NewSegment() override {
    Log("NewSegment");
    CAutoLock lock(m_mutex);
    ++newSegments;
    order += 'N';
    return newSegmentResult;
  }
  int EndOfStream() override {
    Log("EndOfStream");
    CAutoLock lock(m_mutex);
    ++ends;
    order += 'E';
    return endResult;
  }
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t*, uint32_t* flags) override {
    CAutoLock lock(m_mutex);
    ++bufferRequests;
    if (!lends || !buffer) return -1;
    VDestMediaBuffer b = VelmoraNewDestMediaBuffer(size, 1);
    lent.push_back(b);
    *buffer = b.get();
    if (flags) *flags &= ~kSampleLentBufferClear;
    return 0;
  }
  int GetBufferInfo(int* freeSamples, int* freeBytes) override {
    if (!lends) return -1;
    if (freeSamples) *freeSamples = infoSamples;
    if (freeBytes) *freeBytes = infoBytes;
    return 0;
  }
  VVelmoraMediaType CorrectMediaType(IVelmoraMediaType*) override {
    Log("CorrectMediaType");
    return correction;
  }
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if (id == GID_IVelmoraMediaTypeCorrector && !answersCorrector) return nullptr;
    if (id == GID_IVelmoraDestMediaDirect && !lends) return nullptr;
    return FakeDestBase::QueryInterfaceID(id);
  }

  std::vector<RecordedSample> Samples() {
    CAutoLock lock(m_mutex);
    return samples;
  }
  // The calls in order: T SetMediaType, S SendSample, N NewSegment, E EndOfStream.
  std::string Order() {
    CAutoLock lock(m_mutex);
    return order;
  }

  std::vector<VVelmoraMediaType> types;
  std::vector<RecordedSample> samples;
  std::vector<VDestMediaBuffer> lent;
  int newSegments = 0, ends = 0, bufferRequests = 0;
  std::string order;

 private:
  void Log(const char* what) {
    if (m_log) m_log->Add(m_name + "." + what);
  }
  CallLog* m_log;
  std::string m_name;
};

class FakeStream : public CImplements1<IVelmoraMediaStream, CVIDTemplate<GID_IVelmoraMediaStream>, CVelmoraObject> {
 public:
  explicit FakeStream(CallLog* log = nullptr) : m_log(log) {}

  int setDestTypeResult = 0;
  VVelmoraMediaType current;
  std::vector<VVelmoraMediaType> supported;
  std::vector<VVelmoraMediaType> asked;  // every SetDestMediaType argument
  VVelmoraDestMedia dest;

  int SetDestMedia(IVelmoraDestMedia* d) override {
    if (m_log) m_log->Add("stream.SetDestMedia");
    dest = d;
    return 0;
  }
  VVelmoraMediaType GetDestMediaType() override { return current; }
  int SetDestMediaType(IVelmoraMediaType* type) override {
    if (m_log) m_log->Add("stream.SetDestMediaType");
    asked.push_back(type);
    return setDestTypeResult;
  }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override {
    VSmartTArray<VVelmoraMediaType> a;
    for (auto& t : supported) a->Add(t.Object());
    return a;
  }

 private:
  CallLog* m_log;
};

using SourceStreamBase =
    CImplements3<IVelmoraMediaStream, CVIDTemplate<GID_IVelmoraMediaStream>, IVelmoraMediaStreamSeparateInfo,
                 CVIDTemplate<GID_IVelmoraMediaStreamSeparateInfo>, IVelmoraUserStreamInfo,
                 CVIDTemplate<GID_IVelmoraUserStreamInfo>, CVelmoraObject>;

class SourceStream : public SourceStreamBase {
 public:
  SourceStream(IVelmoraMediaType* t, const char16_t* file, int number) : type(t), m_file(file), m_number(number) {}
  VVelmoraMediaType type;
  bool separated = true;
  bool answersSeparation = true, answersUserInfo = true;

  // The destination connected last (the manager), for a feeder thread.
  VVelmoraDestMedia Dest() {
    CAutoLock lock(m_mutex);
    return m_dest;
  }
  int SetDestMedia(IVelmoraDestMedia* d) override {
    CAutoLock lock(m_mutex);
    m_dest = d;
    return 0;
  }
  VVelmoraMediaType GetDestMediaType() override { return type; }
  int SetDestMediaType(IVelmoraMediaType*) override { return kMediaNotSupported; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override {
    VSmartTArray<VVelmoraMediaType> a;
    a->Add(type.Object());
    return a;
  }
  bool IsStreamSeparated() override { return separated; }
  bool IsStreamNotBlocking() override { return false; }
  int Init(IUString*, IUString*, int) override { return 0; }
  VUString GetInfo() override { return nullptr; }
  VUString GetFileName() override {
    VUString s;
    s.Construct(m_file.c_str());
    return s;
  }
  int GetStreamName() override { return m_number; }
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if (id == GID_IVelmoraMediaStreamSeparateInfo && !answersSeparation) return nullptr;
    if (id == GID_IVelmoraUserStreamInfo && !answersUserInfo) return nullptr;
    return SourceStreamBase::QueryInterfaceID(id);
  }

 private:
  std::u16string m_file;
  int m_number;
  VVelmoraDestMedia m_dest;
};

// A next stage. AddStream connects the stream to a new destination (makeDest, else a
// FakeDest) unless the test refuses it: refuseAll, or the stream's index in the order of
// arrival is in refuse; a refused stream gets refuseResult and no destination. NewSegment
// runs onNewSegment (outside the grabber's lock). Clear forgets the connections (a stream
// and the stage it is announced to hold each other until the stream ends). With a
// typeFilter (given to the new FakeDest as its SetMediaType answer per type) the
// toolbox's FindType negotiates before the connection: its failure is the answer and
// nothing is connected.
class FakeGrabber : public CImplements1<IVelmoraMediaGrabber, CVIDTemplate<GID_IVelmoraMediaGrabber>, CVelmoraObject> {
 public:
  struct Connection {
    VVelmoraMediaStream stream;
    Var<FakeDest> dest;  // null when refused
    int result = 0;
    VVelmoraMediaType type;  // what negotiation settled on (with a typeFilter)
  };
  explicit FakeGrabber(CallLog* log = nullptr) : m_log(log) {}
  std::function<int(IVelmoraMediaType*)> typeFilter;
  bool refuseAll = false;
  std::vector<int> refuse;
  int refuseResult = kSourceCannotRender;
  bool negotiate = false;  // connect through the toolbox's type negotiation (ConnectMedia)
  std::function<Var<FakeDest>(IVelmoraMediaStream*)> makeDest;
  std::function<void()> onNewSegment;

  int AddStream(IVelmoraMediaStream* stream) override {
    Log("grabber.AddStream");
    Connection c;
    c.stream = stream;
    int index;
    {
      std::lock_guard<std::mutex> g(m_lock);
      index = int(m_connections.size());
    }
    const bool refused = refuseAll || std::find(refuse.begin(), refuse.end(), index) != refuse.end();
    if (refused) {
      c.result = refuseResult;
    } else {
      c.dest = makeDest ? makeDest(stream) : Var<FakeDest>(VelmoraNew<FakeDest>());
      if (typeFilter) c.dest->typeFilter = typeFilter;
      if (!stream) {
        c.result = -1;
      } else if (negotiate) {
        VVelmoraMediaOps ops(VelmoraCreate);
        c.result = ops->ConnectMedia(stream, c.dest.get(), false, true, nullptr, false);
      } else {
        c.result = 0;
        if (typeFilter) {
          VVelmoraMediaOps ops(VelmoraCreate);
          c.result = ops->FindType(stream, c.dest.get(), &c.type);
          if (c.result < 0) c.dest.Release();
        }
        if (c.result >= 0) c.result = stream->SetDestMedia(c.dest.get());
      }
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_connections.push_back(c);
    return c.result;
  }
  int RemoveStream(IVelmoraDestMedia* dest) override {
    Log("grabber.RemoveStream");
    std::lock_guard<std::mutex> g(m_lock);
    m_removed.push_back(dest);
    for (auto& c : m_connections)
      if (c.dest && static_cast<IVelmoraDestMedia*>(c.dest.get()) == dest) return 0;
    return -1;
  }
  int NewSegment() override {
    Log("grabber.NewSegment");
    {
      std::lock_guard<std::mutex> g(m_lock);
      ++m_newSegments;
    }
    if (onNewSegment) onNewSegment();
    return 0;
  }
  std::vector<Connection> Connections() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_connections;
  }
  // The destination of the last stream announced (null when it was refused).
  Var<FakeDest> LastDest() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_connections.empty() ? Var<FakeDest>() : m_connections.back().dest;
  }
  int Removed() {
    std::lock_guard<std::mutex> g(m_lock);
    return int(m_removed.size());
  }
  std::vector<VVelmoraDestMedia> RemovedDests() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_removed;
  }
  int NewSegments() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_newSegments;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_connections.clear();
  }

 private:
  void Log(const char* what) {
    if (m_log) m_log->Add(what);
  }
  CallLog* m_log;
  std::mutex m_lock;
  std::vector<Connection> m_connections;
  std::vector<VVelmoraDestMedia> m_removed;
  int m_newSegments = 0;
};

class CountingCOM : public CImplements1<IVelmoraCOM, CVIDTemplate<GID_IVelmoraCOM>, CVelmoraObject> {
 public:
  std::atomic<int> refuseAfter{-1};  // allocations left before refusing; -1 never refuses

  IVelmoraObject* CreateInstance(SGUID) override { return nullptr; }
  void* AllocCOMMem(int size) override {
    std::lock_guard<std::mutex> g(m_lock);
    if (refuseAfter == 0) return nullptr;
    if (refuseAfter > 0) --refuseAfter;
    void* p = ::operator new(size_t(size > 0 ? size : 1));
    m_live.insert(p);
    ++allocations;
    return p;
  }
  int FreeCOMMem(void* p) override {
    if (!p) return 0;
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_live.erase(p)) {
      ++badFrees;  // never handed out, or freed before
      return -1;
    }
    ::operator delete(p);
    ++frees;
    return 0;
  }
  size_t Live() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_live.size();
  }
  int allocations = 0, frees = 0, badFrees = 0;

 private:
  std::mutex m_lock;
  std::set<void*> m_live;
};

// A 40-byte bitmap header of one plane (image size for whole bytes per pixel).
inline SBitmapInfoHeader BitmapHeader(int width, int height, uint32_t compression, int bits) {
  SBitmapInfoHeader h;
  h.biSize = sizeof(SBitmapInfoHeader);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = uint16_t(bits);
  h.biCompression = compression;
  // Unsigned: a hostile size wraps here instead of overflowing; the code under test must cope.
  h.biSizeImage = uint32_t(uint64_t(width) * uint64_t(height < 0 ? -int64_t(height) : height) * uint64_t(bits) / 8);
  return h;
}

// A codec of class T (a fake decoder) and a recording destination, made afresh by Reset,
// with the record-type constructor at hand.
template <class T>
class CodecFixture : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    Reset();
    records = VVelmoraDSTypeConstructor(VelmoraCreate);
  }
  void TearDown() override {
    codec.Release();
    dest.Release();
    records.Release();
    ServicesTest::TearDown();
  }
  void Reset() {
    codec = VelmoraNew<T>();
    dest = VelmoraNew<FakeDest>();
  }
  Var<T> codec;
  Var<FakeDest> dest;
  VVelmoraDSTypeConstructor records;
};

class MediaToolboxTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    com = VelmoraNew<CountingCOM>();
    ops = VelmoraNew<CVelmoraMediaOps>(com.get());
    records = VelmoraNew<CVelmoraDSTypeConstructor>(ops.get());
    types = VelmoraNew<CMediaTypeConstructor>(ops.get(), records.get());
  }
  void TearDown() override {
    types.Release();
    records.Release();
    ops.Release();
    EXPECT_EQ(com->Live(), 0u) << "format blocks or records not freed";
    EXPECT_EQ(com->badFrees, 0) << "a block freed twice or never handed out";
    com.Release();
    ServicesTest::TearDown();
  }
  Var<CountingCOM> com;
  Var<CVelmoraMediaOps> ops;
  Var<CVelmoraDSTypeConstructor> records;
  Var<CMediaTypeConstructor> types;
};

}  // namespace velmora::test
