/*
 * Offers a source to candidates one at a time, undoing a refusal before the next candidate is
 * asked for, and closes a connection when its data runs out. The candidates share the source's
 * byte position, so it is put back after a refusal wherever the source can report it.
 */
#include "Engine/Media/Sources/SourceProbe.h"

namespace velmora {

namespace {
using VSourceUser = Var<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>>;
using VBinSeek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>;
}  // namespace

int VelmoraProbeSource(IVelmoraSourceStream* source, const std::function<VarBaseShort(int)>& candidate,
                       const std::function<void(IVelmoraObject*)>& prepare, const SSourceProbeRules& rules,
                       VarBaseShort* accepted) {
  if (accepted) accepted->Release();
  VBinSeek seek = VBinSeek::Query(source ? VelmoraToObject(source) : nullptr);
  int result = kSourceFailed;
  for (int index = 0;; ++index) {
    VarBaseShort module = candidate(index);
    if (!module) break;
    if (prepare) prepare(module.get());
    const int64_t position = seek ? seek->GetBinPosition() : -1;
    VSourceUser user = VSourceUser::Query(module.get());
    const int r = user ? user->SetSourceStream(source) : kSourceFailed;
    if (r >= 0) {
      if (accepted) *accepted = module;
      return r;
    }
    if (user && rules.resetRefused) user->SetSourceStream(nullptr);
    // Both references go before the seek, so this function no longer holds the refused candidate
    // when the source moves back.
    user.Release();
    module.Release();
    if (seek && position >= 0) seek->SetBinPosition(position);
    // Without keepLastFailure the result stays kSourceFailed, but the early return below still
    // hands back r itself.
    if (rules.keepLastFailure) result = r;
    // -54, -58 and a network failure (the source gave up: every other candidate would
    // meet it too) end the search.
    if (rules.stopOnStopSearch && VelmoraIsFinalOpenFailure(r)) return r;
  }
  return result;
}

int VelmoraSendEndOfData(IVelmoraDestMedia* dest) {
  if (!dest) return kSourceOK;
  // EndOfStream follows even when SendSample fails; the failure is still what the caller gets.
  const int r = dest->SendSample(nullptr, 0, 0, kSampleEndOfData);
  dest->EndOfStream();
  return r;
}

}  // namespace velmora
