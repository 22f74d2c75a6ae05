// A capture muxer (IVelmoraMediaSimpleMuxer, 224) for tests of capture on the decoding
// side: it writes nothing and records every call in order with its arguments.
//
//   calls     "SetCaptureOutput", "SetCaptureOutput(null)", "StartCaptureFile",
//             "AddCaptureStream", "ApplyCaptureFlag", "BeginCaptureData",
//             "WriteCaptureSample", "EndCaptureFile" in call order
//   streams   every AddCaptureStream: (stream number, type)
//   samples   every WriteCaptureSample: stream, size, time, flags
//   results   per operation name, the answer to give (0 when absent)
//
// It stands in for the X muxer as well: registered at 221 it answers that id with its
// root, so a caller that asks 221 for an object and then queries 224 gets it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

struct FakeCaptureSample {
  int stream = 0;
  int size = 0;
  int64_t time = 0;
  uint32_t flags = 0;
};

class FakeCaptureMuxer
    : public CImplements1<IVelmoraMediaSimpleMuxer, CVIDTemplate<GID_IVelmoraMediaSimpleMuxer>, CVelmoraObject> {
 public:
  std::map<std::string, int> results;

  int SetCaptureOutput(IVelmoraDestStream* output) override {
    return Call(output ? "SetCaptureOutput" : "SetCaptureOutput(null)");
  }
  int StartCaptureFile() override { return Call("StartCaptureFile"); }
  int AddCaptureStream(int stream, IVelmoraMediaType* type, int, int, int) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      streams.push_back({stream, type});
    }
    return Call("AddCaptureStream");
  }
  int ApplyCaptureFlag(int) override { return Call("ApplyCaptureFlag"); }
  int BeginCaptureData() override { return Call("BeginCaptureData"); }
  int WriteCaptureSample(int stream, void*, int size, int64_t time, uint32_t flags) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      samples.push_back({stream, size, time, flags});
    }
    return Call("WriteCaptureSample");
  }
  int EndCaptureFile() override { return Call("EndCaptureFile"); }

  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if (id == GID_IVelmoraMediaXMuxer) return FakeCaptureMuxerBase::QueryInterfaceID(GID_IVelmoraObject);
    return FakeCaptureMuxerBase::QueryInterfaceID(id);
  }

  std::vector<FakeCaptureSample> Samples() {
    std::lock_guard<std::mutex> g(m_lock);
    return samples;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(m_lock);
    return calls;
  }

  struct Stream {
    int number;
    VVelmoraMediaType type;
  };
  std::vector<std::string> calls;
  std::vector<Stream> streams;
  std::vector<FakeCaptureSample> samples;

 private:
  using FakeCaptureMuxerBase =
      CImplements1<IVelmoraMediaSimpleMuxer, CVIDTemplate<GID_IVelmoraMediaSimpleMuxer>, CVelmoraObject>;
  int Call(const char* name) {
    std::lock_guard<std::mutex> g(m_lock);
    calls.push_back(name);
    auto it = results.find(name);
    return it == results.end() ? kMediaOK : it->second;
  }
  std::mutex m_lock;
};

}  // namespace velmora::test
