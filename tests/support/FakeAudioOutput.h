// A platform sound output (IVelmoraSimpleAudioRenderer, 598) for tests of the audio side
// of playback: it behaves as the platform output does towards its callers and plays on
// the FakeClock (tests/support/FakeClock.h) instead of a device.
//
//   CorrectMediaType(type)  null when the type's PCM description is the one it plays;
//                           otherwise it "opens" for the type's rate and channels with
//                           16-bit samples and returns that type
//   SetMediaType(type)      0 when unchanged, else opens (setTypeResult when negative;
//                           -1 for a type that is not PCM)
//   SendSample              appends the bytes (pcm) and records time, flags, size and
//                           the clock at arrival; answers sendResult
//   NewSegment              the heard position starts again from 0; state kept
//   EndOfStream             state 0
//   SetPlayState            0 when unchanged; 1, 2 and 6 are taken (0); 0 stops and any
//                           other value is stored (both -1)
//   GetSegmentTime          while playing (2): how much of the segment's PCM has been
//                           heard, less `latency`. Playing consumes received PCM at the
//                           FakeClock's pace and stalls when it runs out (an underrun),
//                           so the position never passes what was received; pauses stop
//                           it. kMediaNoTime while not playing. A test may script it
//                           instead (segmentTime).
//   GetSpeakersMask 0; volume 0..100.
// It answers no fading, extension-bit, free-space or comments facet, as the platform
// output does not. Register it with RegisterFakeAudioOutput (one new output per request)
// or a row of Fixed (one output for every request).
//
// Every operation takes the fake's own mutex; it never calls out.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

struct FakeAudioChunk {
  int size = 0;
  int64_t time = 0;
  uint32_t flags = 0;
  int64_t arrival = 0;  // VelmoraGlobalTime() when it came
};

using FakeAudioOutputBase =
    CImplements6<IVelmoraSimpleAudioRenderer, CVIDTemplate<GID_IVelmoraSimpleAudioRenderer>,
                 IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>, IVelmoraPlayStateControl,
                 CVIDTemplate<GID_IVelmoraPlayStateControl>, IVelmoraVolume, CVIDTemplate<GID_IVelmoraVolume>,
                 IVelmoraSegmentTime, CVIDTemplate<GID_IVelmoraSegmentTime>, IVelmoraModule,
                 CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>;

class FakeAudioOutput : public FakeAudioOutputBase {
 public:
  int setTypeResult = kMediaOK;  // answer of an opening SetMediaType (negative: cannot open)
  int sendResult = kMediaOK;
  int64_t latency = 0;           // subtracted from the heard position
  std::function<int64_t()> segmentTime;  // when set, GetSegmentTime answers it

  // ---- type ----
  VVelmoraMediaType CorrectMediaType(IVelmoraMediaType* type) override {
    std::lock_guard<std::mutex> g(m_lock);
    ++corrections;
    SVelmoraPCMAudio pcm;
    if (!Describe(type, &pcm)) return VVelmoraMediaType();
    if (m_open && Same(pcm, m_format)) return VVelmoraMediaType();
    SVelmoraPCMAudio out;
    out.sampleRate = pcm.sampleRate;
    out.channels = pcm.channels;
    out.bitsPerSample = 16;
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    VVelmoraAudioType t = types->AudioType(&out);
    if (!t) return VVelmoraMediaType();
    m_format = *t->GetAudioType();
    m_open = true;
    return VVelmoraMediaType(t);
  }
  int SetMediaType(IVelmoraMediaType* type) override {
    std::lock_guard<std::mutex> g(m_lock);
    types.push_back(type);
    SVelmoraPCMAudio pcm;
    if (!Describe(type, &pcm)) return kMediaFailed;
    if (m_open && Same(pcm, m_format)) return kMediaOK;
    if (setTypeResult < 0) return setTypeResult;
    m_format = pcm;
    m_open = true;
    return kMediaOK;
  }

  // ---- samples ----
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    std::lock_guard<std::mutex> g(m_lock);
    chunks.push_back({size, time, flags, VelmoraGlobalTime()});
    Advance();
    if (data && size > 0) {
      pcm.insert(pcm.end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      m_receivedBytes += size;
    }
    return sendResult;
  }
  int NewSegment() override {
    std::lock_guard<std::mutex> g(m_lock);
    ++newSegments;
    m_receivedBytes = 0;
    m_heard = 0;
    m_last = VelmoraGlobalTime();
    return kMediaOK;
  }
  int EndOfStream() override {
    std::lock_guard<std::mutex> g(m_lock);
    ++ends;
    Advance();
    m_state = ePlayStateStopped;
    return kMediaOK;
  }
  uint32_t GetSpeakersMask() override { return 0; }

  // ---- play state, volume, position ----
  int SetPlayState(EPlayState state) override {
    std::lock_guard<std::mutex> g(m_lock);
    states.push_back(state);
    if (state == m_state) return kMediaOK;
    Advance();
    m_state = state;
    const bool taken = state == ePlayStatePlaying || state == ePlayStatePaused || state == ePlayStateNewSegment;
    return taken ? kMediaOK : kMediaFailed;
  }
  EPlayState GetPlayState() override {
    std::lock_guard<std::mutex> g(m_lock);
    return m_state;
  }
  int SetVolume(int percent) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_volume = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    return kMediaOK;
  }
  int GetVolume() override {
    std::lock_guard<std::mutex> g(m_lock);
    return m_volume;
  }
  int64_t GetSegmentTime() override {
    std::function<int64_t()> script;
    {
      std::lock_guard<std::mutex> g(m_lock);
      script = segmentTime;
      if (!script) {
        if (m_state != ePlayStatePlaying) return kMediaNoTime;
        Advance();
        return m_heard - latency;
      }
    }
    return script();
  }

  const char* GetModuleName() override { return "AudioRenderer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleAudioRenderer; }

  // The format it plays (valid once opened).
  SVelmoraPCMAudio Format() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_format;
  }
  std::vector<FakeAudioChunk> Chunks() {
    std::lock_guard<std::mutex> g(m_lock);
    return chunks;
  }

  std::vector<VVelmoraMediaType> types;
  std::vector<FakeAudioChunk> chunks;
  std::vector<uint8_t> pcm;
  std::vector<EPlayState> states;  // every SetPlayState argument
  int corrections = 0, newSegments = 0, ends = 0;

 private:
  static bool Describe(IVelmoraMediaType* type, SVelmoraPCMAudio* pcm) {
    if (!type) return false;
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    VVelmoraAudioType audio = types ? types->QueryAudioType(type) : VVelmoraAudioType();
    if (!audio) return false;
    *pcm = *audio->GetAudioType();
    return true;
  }
  static bool Same(const SVelmoraPCMAudio& a, const SVelmoraPCMAudio& b) {
    return a.sampleRate == b.sampleRate && a.bitsPerSample == b.bitsPerSample && a.channels == b.channels &&
           a.blockAlign == b.blockAlign && a.channelMask == b.channelMask;
  }
  // Plays from the last step to now while playing, no further than the PCM received
  // (m_lock held).
  void Advance() {
    const int64_t now = VelmoraGlobalTime();
    if (m_state == ePlayStatePlaying && now > m_last) {
      int64_t heard = m_heard + (now - m_last);
      const int64_t frameBytes = int64_t(m_format.blockAlign);
      const int64_t received = (frameBytes > 0 && m_format.sampleRate > 0)
                                   ? m_receivedBytes / frameBytes * kMediaTimeUnitsPerSecond / m_format.sampleRate
                                   : 0;
      m_heard = heard < received ? heard : received;
    }
    m_last = now;
  }

  std::mutex m_lock;
  bool m_open = false;
  SVelmoraPCMAudio m_format;
  EPlayState m_state = ePlayStateStopped;
  int m_volume = 100;
  int64_t m_receivedBytes = 0;
  int64_t m_heard = 0;  // position in the segment
  int64_t m_last = 0;   // clock of the last step
};

inline std::shared_ptr<TestRegistry::Made<FakeAudioOutput>> RegisterFakeAudioOutput(
    TestRegistry& registry, std::function<void(FakeAudioOutput&)> setup = nullptr) {
  registry.SetRow(GID_IVelmoraSimpleAudioRenderer, {});
  return registry.AddFake<FakeAudioOutput>(GID_IVelmoraSimpleAudioRenderer, std::move(setup));
}

}  // namespace velmora::test
