// What the RTSP module's tests share: a destination that keeps the X bytes the module's
// muxer writes, a run of the module (connect, header step, data steps until enough
// frames or the stream's end), and the X bytes read back per stream with the X splitter.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Plugins/RTSPStreaming/RTSPStreaming.h"
#include "tests/Engine/Plugins/RTSPStreaming/RtspTestKit.h"
#include "tests/Engine/Plugins/VelmoraXSplitter/XSplitterKit.h"
#include "tests/support/SourceKit.h"

namespace velmora::test {

// Keeps every byte; room as given (unlimited by default).
class XBytesDest : public CImplements2<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>,
                                       IVelmoraDestStreamSpaceInfo, CVIDTemplate<GID_IVelmoraDestStreamSpaceInfo>,
                                       CVelmoraObject> {
 public:
  int WriteData(const void* data, int size) override {
    std::lock_guard<std::mutex> g(m_lock);
    bytes.append(static_cast<const char*>(data), size_t(size));
    if (limited) room -= size;
    return 0;
  }
  int GetMaxWriteDataSize() override {
    std::lock_guard<std::mutex> g(m_lock);
    return limited ? room : 0x7FFFFFFF;
  }
  std::string Bytes() {
    std::lock_guard<std::mutex> g(m_lock);
    return bytes;
  }
  std::mutex m_lock;
  std::string bytes;
  bool limited = false;
  int room = 0;
};

// The results of the data steps of one run, counted by value.
struct ModuleRun {
  int connect = 1;
  int header = 0;
  std::map<int, int> results;
  int last = 0;
};

// Connects the module to url and steps it until stop() holds, it answers 6 or a
// failure, or ms passed.
inline ModuleRun RunModule(CRTSPStreaming* module, XBytesDest* dest, const std::string& url, int ms,
                           const std::function<bool()>& stop = nullptr) {
  ModuleRun run;
  if (module->SetSource(nullptr, UText(url)) < 0) return run;
  if (module->SetDestStream(dest) < 0) return run;
  run.connect = module->Connect();
  if (run.connect < 0) return run;
  run.header = module->Process(eStreamingHeaderStep);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    const int r = module->Process(eStreamingDataStep);
    ++run.results[r];
    run.last = r;
    if (r == kStreamingEnd || r < 0 || (stop && stop())) break;
    if (r == kStreamingIdle) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return run;
}

// The samples of each stream of X bytes, as the X splitter delivers them.
struct XStreamsRead {
  std::vector<VVelmoraMediaType> types;
  std::vector<std::vector<RecordedSample>> samples;
};

class XReadBack : public XSplitterTest {
 protected:
  XStreamsRead ReadBack(const std::string& bytes) {
    XStreamsRead out;
    if (Attach(bytes) < 0) return out;
    Pump();
    VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
    for (int i = 0; i < streams->Count(); ++i) {
      out.types.push_back(streams->TGetIndexed(i)->GetDestMediaType());
      out.samples.push_back(dests[size_t(i)]->Samples());
    }
    return out;
  }
};

}  // namespace velmora::test
