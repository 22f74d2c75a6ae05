// The module search every demultiplexer manager runs on a source: offer the source to
// candidate modules in order and keep the first that accepts it, leaving no trace of the
// ones that refused.
//
// For each candidate (index 0, 1, ... until the candidate function answers none):
//   1. prepare(candidate) (the splitter manager gives its callback, skip manager and URL
//      here; the plug-in managers give nothing);
//   2. note the source's byte position when it answers IVelmoraStreamBinSeek;
//   3. r := SetSourceStream(source) through the candidate's IVelmoraSourceStreamUser;
//   4. r >= 0: the candidate is accepted and the search ends;
//   5. r < 0: with resetRefused, SetSourceStream(null) on the candidate; the candidate
//      is dropped; the source goes back to the noted position; with stopOnStopSearch a
//      -54, a -58 or a network failure (-71 .. -60: the source gave up, and every other
//      candidate would meet it too) ends the search at once and is the result.
// Without an accepting candidate the result is the last refusal (keepLastFailure) or -1
// (also when there was no candidate at all).
//
// The rules of the three managers: push-splitter manager {stop, reset, last}; pull-parser
// manager {no stop, reset, -1}; splitter manager {stop, no reset, last}.
//
// Nothing here locks: the manager calls it under its own lock (the candidates may read
// the source for as long as they like). A candidate that does not answer
// IVelmoraSourceStreamUser counts as a refusal with -1.
#pragma once

#include <functional>
#include <memory>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/IVelmoraSplitter.h"

namespace velmora {

struct SSourceProbeRules {
  bool stopOnStopSearch = true;  // -54, -58 (a kind not played) and a network failure end the search
  bool resetRefused = true;      // SetSourceStream(null) on a refusing candidate
  bool keepLastFailure = true;   // the result is the last refusal, else -1
};

inline constexpr SSourceProbeRules kPushManagerProbe{true, true, true};
inline constexpr SSourceProbeRules kPullManagerProbe{false, true, false};
inline constexpr SSourceProbeRules kSplitterManagerProbe{true, false, true};

// candidate(index): the index-th candidate (a new reference), or null past the last.
// prepare may be empty. *accepted receives the accepting candidate (null otherwise).
int VelmoraProbeSource(IVelmoraSourceStream* source, const std::function<VarBaseShort(int)>& candidate,
                       const std::function<void(IVelmoraObject*)>& prepare, const SSourceProbeRules& rules,
                       VarBaseShort* accepted);

// The candidates registered for the id V::kID, in registry order, from the services'
// module manager: VelmoraRegisteredCandidates<VVelmoraSimpleSplitter>(). A row whose
// module cannot be made (a class not built into this program) is passed over, so the
// later rows are still tried; past the registry's count the first missing module ends
// the list. The candidates are asked for from index 0 upwards.
template <class V>
std::function<VarBaseShort(int)> VelmoraRegisteredCandidates() {
  auto next = std::make_shared<int>(0);
  return [next](int index) -> VarBaseShort {
    if (index == 0) *next = 0;
    const int count = g_pGlobal->GetNModules(V::kID);
    for (;;) {
      const int at = (*next)++;
      V module = g_pGlobal->GetModule<V>(at);
      if (module) return VarBaseShort(module.Object());
      if (at + 1 >= count) return VarBaseShort();
    }
  };
}

// Ends one connection at the end of the data: the empty sample (null, 0 bytes, time 0,
// flags 0x11), then EndOfStream. Returns the SendSample result (0 for a null dest).
int VelmoraSendEndOfData(IVelmoraDestMedia* dest);

}  // namespace velmora
