// Fakes for the filter stage and its managers.
//
//   FakeFilter<I, G>  a transform filter of kind I (VideoFilter, AudioFilter): takes a type
//                     (or refuses it), offers an output type (its input, or `output`),
//                     passes samples to its destination; counts samples that reached it
//                     unconnected and disconnections while a sample was inside it;
//                     optionally a quality resource; duringSample runs inside SendSample
//   FakeRenderer      a recording destination (FakeDest) with volume and segment time
//   FakeResizer       a smart resizer that counts ManageCompressed
//   CountingQuality   a quality resource manager that keeps the last resource list
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaFilters.h"
#include "tests/support/MediaKit.h"

namespace velmora::test {

// A fake filter sits between a test's source and a destination: the format arrives through
// SetMediaType, the link through SetDestMedia, and SendSample forwards data along that link. The
// stored type and destination are guarded by m_mutex, while the counters and m_inside are atomic,
// so SendSample and SetDestMedia can overlap and still be counted. SetMediaType only stores the
// type and does not announce it downstream. The renderer, resizer and quality manager further down
// are mostly fixed answers plus a few recorded values.
template <class I, const uint32_t& G>
class FakeFilter : public CImplements3<I, CVIDTemplate<G>, IVelmoraQualityResource,
                                       CVIDTemplate<GID_IVelmoraQualityResource>, IVelmoraMediaDestUpdateInfo,
                                       CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>, CVelmoraObject> {
  typedef CImplements3<I, CVIDTemplate<G>, IVelmoraQualityResource, CVIDTemplate<GID_IVelmoraQualityResource>,
                       IVelmoraMediaDestUpdateInfo, CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>, CVelmoraObject>
      Base;

 public:
  explicit FakeFilter(std::string name = "filter", CallLog* log = nullptr) : m_name(std::move(name)), m_log(log) {}
  // Negative makes SetMediaType return this value and leave the stored type and typesTaken as they
  // were; any other value is accepted and reported as 0.
  int typeResult = 0;
  VVelmoraMediaType output;  // null: the input type
  bool isQualityResource = false, alsoAudio = false;
  int updateNeeded = 1;
  // Called without m_mutex held and before the destination is read. A hook that calls
  // SetDestMedia(nullptr) therefore raises cutWhileInside to 1, and the same sample then raises
  // intoDisconnected to 1 and returns kMediaNotConnected.
  std::function<void()> duringSample;  // runs inside SendSample, before the sample goes on
  std::atomic<int> passed{0}, intoDisconnected{0}, cutWhileInside{0}, typesTaken{0};

  int SetMediaType(IVelmoraMediaType* type) override {
    Log("SetMediaType");
    if (typeResult < 0) return typeResult;
    CAutoLock lock(this->m_mutex);
    m_input = type;
    ++typesTaken;
    return 0;
  }
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    // Raised before the hook and lowered only after the destination returns, so a disconnection at
    // either stage counts as a cut.
    ++m_inside;
    if (duringSample) duringSample();
    VVelmoraDestMedia dest;
    {
      // The lock covers only the copy of the pointer. Holding it during the downstream call would
      // make a concurrent SetDestMedia wait for the whole sample.
      CAutoLock lock(this->m_mutex);
      dest = m_dest;
    }
    int r = kMediaNotConnected;
    if (!dest) {
      ++intoDisconnected;
    } else {
      ++passed;
      r = dest->SendSample(data, size, time, flags);
    }
    --m_inside;
    return r;
  }
  int NewSegment() override {
    Log("NewSegment");
    VVelmoraDestMedia d = Dest();
    // Without a destination this succeeds, unlike SendSample, which returns kMediaNotConnected.
    return d ? d->NewSegment() : 0;
  }
  int EndOfStream() override {
    Log("EndOfStream");
    VVelmoraDestMedia d = Dest();
    return d ? d->EndOfStream() : 0;
  }
  int SetDestMedia(IVelmoraDestMedia* dest) override {
    Log(dest ? "SetDestMedia" : "Disconnect");
    // Only a null destination counts; swapping one destination for another does not. The
    // disconnection is carried out either way.
    if (!dest && m_inside > 0) ++cutWhileInside;
    CAutoLock lock(this->m_mutex);
    m_dest = dest;
    return 0;
  }
  VVelmoraMediaType GetDestMediaType() override {
    CAutoLock lock(this->m_mutex);
    // A set output wins even before an input type has arrived; with neither, the result is null.
    return output ? output : m_input;
  }
  int SetDestMediaType(IVelmoraMediaType*) override { return kMediaNotSupported; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override {
    VSmartTArray<VVelmoraMediaType> a;
    // Offers at most one type, and adds none while GetDestMediaType is null.
    if (VVelmoraMediaType t = GetDestMediaType()) a->Add(t.Object());
    return a;
  }
  int SetMuteMode(bool) override { return 0; }
  bool GetMuteMode() override { return false; }
  int SetQualityStatus(bool) override { return 0; }
  int IsUpdateNeeded() override { return updateNeeded; }
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    // The class always implements the interface, so it has to be hidden here for the filter to
    // pass as one without quality control.
    if (id == GID_IVelmoraQualityResource && !isQualityResource) return nullptr;
    // Answers the audio filter id with the interface registered under G, so a VideoFilter is also
    // found by a query for audio filters.
    if (id == GID_IVelmoraTransformAudioFilter && alsoAudio) return Base::QueryInterfaceID(G);
    return Base::QueryInterfaceID(id);
  }
  VVelmoraDestMedia Dest() {
    CAutoLock lock(this->m_mutex);
    return m_dest;
  }
  IVelmoraObject* Root() { return this->QueryInterfaceID(GID_IVelmoraObject); }

 private:
  void Log(const char* what) {
    // With the default name an entry reads "filter.SetMediaType"; a null log turns logging off.
    if (m_log) m_log->Add(m_name + "." + what);
  }
  std::string m_name;
  CallLog* m_log;
  VVelmoraMediaType m_input;
  VVelmoraDestMedia m_dest;
  // A count rather than a flag, because samples may overlap or nest.
  std::atomic<int> m_inside{0};
};
typedef FakeFilter<IVelmoraTransformVideoFilter, GID_IVelmoraTransformVideoFilter> VideoFilter;
typedef FakeFilter<IVelmoraTransformAudioFilter, GID_IVelmoraTransformAudioFilter> AudioFilter;

class FakeRenderer : public CExtends2<FakeDest, IVelmoraVolume, CVIDTemplate<GID_IVelmoraVolume>, IVelmoraSegmentTime,
                                      CVIDTemplate<GID_IVelmoraSegmentTime>> {
 public:
  explicit FakeRenderer(CallLog* log = nullptr) : CExtendsCore(log, "renderer") {}
  int volume = 50;
  // Stores the value without clamping: after SetVolume(150), GetVolume returns 150.
  int SetVolume(int percent) override { return volume = percent, 0; }
  int GetVolume() override { return volume; }
  int64_t GetSegmentTime() override { return 1234; }
};

class FakeResizer : public CImplements1<IVelmoraMediaSmartResizer, CVIDTemplate<GID_IVelmoraMediaSmartResizer>,
                                        CVelmoraObject> {
 public:
  std::atomic<int> managed{0};
  int DisplayChanged() override { return 0; }
  int Init(SVideoRendererHWNDInit*) override { return 0; }
  int SetScenario(int) override { return 0; }
  // All three filter getters return null, so this resizer contributes no filters to a chain.
  Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> GetFirstFilter() override {
    return nullptr;
  }
  Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> GetLastFilter() override {
    return nullptr;
  }
  Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> GetRotator() override {
    return nullptr;
  }
  int SetOSD(IVelmoraComplexOSDFilter*) override { return 0; }
  int SetSyncInit(IVelmoraVideoRendererHWNDInit*) override { return 0; }
  int ManageCompressed() override { return ++managed, 0; }
};

class CountingQuality
    : public CImplements1<IVelmoraQualityResourceManager, CVIDTemplate<GID_IVelmoraQualityResourceManager>,
                          CVelmoraObject> {
 public:
  // Counts SetResouces calls, including those that pass a null list.
  int lists = 0;
  VSmartArray last;
  int AddResources(ISmartArray* array, IVelmoraEnumerator* objects) override {
    // Objects that answer null for the quality interface, such as a FakeFilter with
    // isQualityResource false, are skipped; a null enumerator adds nothing.
    while (objects && objects->Next())
      if (IVelmoraObject* r = objects->GetCurrent()->QueryInterfaceID(GID_IVelmoraQualityResource)) array->Add(r);
    return 0;
  }
  int SetResouces(ISmartArray* resources) override {
    ++lists;
    // Each call replaces the previous list; nothing is merged.
    last = resources;
    return 0;
  }
  int SetSkipManager(IVelmoraSkipManager*) override { return 0; }
  int CheckResources() override { return 0; }
  int SetQualityLevel(int) override { return 0; }
};

}  // namespace velmora::test
