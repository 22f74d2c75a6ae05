// A can't-render callback (IVelmoraCantRenderStreamCallback, 593) for tests of the
// decoding side: it records the type lists it is told and answers from a script.
//
//   answers  the answers to give, in order; once used up, `last` (18: cannot be
//            rendered) answers every further call
//   calls    one entry per call: the types told, in their order
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

class FakeCantRenderStream
    : public CImplements1<IVelmoraCantRenderStreamCallback, CVIDTemplate<GID_IVelmoraCantRenderStreamCallback>,
                          CVelmoraObject> {
 public:
  std::deque<int> answers;
  int last = kCantRenderImpossible;

  int CantRenderStream(VSmartTArray<VVelmoraMediaType> types) override {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<VVelmoraMediaType> told;
    if (types)
      for (int i = 0; i < types->Count(); ++i) told.push_back(types->TGetIndexed(i));
    calls.push_back(std::move(told));
    if (answers.empty()) return last;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  std::vector<std::vector<VVelmoraMediaType>> Calls() {
    std::lock_guard<std::mutex> g(m_lock);
    return calls;
  }

  std::vector<std::vector<VVelmoraMediaType>> calls;

 private:
  std::mutex m_lock;
};

}  // namespace velmora::test
