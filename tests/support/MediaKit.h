// Media test kit: fakes for the stage protocol and a counting COM allocation service.
//
//   FakeDest      a destination that records every call (types, samples with a copy of
//                 their bytes and a hash, segments, ends) in order (Order()), answers with chosen results and,
//                 when asked to, lends buffers of its own (IVelmoraDestMediaDirect) and
//                 corrects offered types (IVelmoraMediaTypeCorrector)
//   FakeStream    an output stream with a list of supported types, a chosen answer to
//                 SetDestMediaType, and the destination it was connected to
//   CountingCOM   an IVelmoraCOM that tracks every block: FreeCOMMem of a block it did not
//                 hand out (or twice) is counted as a bad free; it can refuse allocations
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

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraCOM.h"
#include "Engine/API/IVelmoraMedia.h"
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
  bool lends = false;
  bool answersCorrector = false;
  VVelmoraMediaType correction;
  int infoSamples = 7, infoBytes = 7000;

  int SetMediaType(IVelmoraMediaType* type) override {
    Log("SetMediaType");
    CAutoLock lock(m_mutex);
    types.push_back(type);
    order += 'T';
    return setTypeResult;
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
  h.biSizeImage = uint32_t(int64_t(width) * (height < 0 ? -int64_t(height) : height) * bits / 8);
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
