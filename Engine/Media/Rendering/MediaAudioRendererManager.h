// CMediaAudioRendererManager (module "MediaAudioRendererManager", id 275): the engine's
// audio renderer. It owns no sound output: it picks a platform PCM output
// (IVelmoraSimpleAudioRenderer, 598) by index, lets it name the type it will really play
// (its corrector, CorrectMediaType) and, when that type differs from the incoming one,
// puts the PCM conversion chain (511) in front of it.
//
// SetMediaType: with an output chosen, the new type is first tried on it (through the
// chain when there is one: the output corrects the type, the chain takes the input and
// the corrected output, the output takes the corrected type); anything 0 or more is
// returned as it is. Otherwise the output is ended (EndOfStream) and dropped, and outputs
// 0, 1, 2... are tried in order until one takes the type; -1 when none does (the stream
// then stays silent).
//
// Samples, NewSegment and EndOfStream go to the head: the chain when there is one, else
// the output; -1 while no output is chosen (before the first successful SetMediaType and
// after a failed one). Every other operation passes to the output's facet of the same
// name, with a fixed answer when there is no output or it lacks the facet: SetPlayState,
// SetVolume, NewSegmentFading -2; GetVolume, GetBufferFreeSpace, GetSegmentTime -1;
// GetPlayState stop; GetMaxFadePeriod, GetAudioExt, GetSpeakersMask 0. GetComments: for
// each of the chain and the output a new line and four spaces, then the chain's comments;
// the output's module name, " (" + its position in ms + " ms)" while it plays, and " - " +
// its comments when it has some; empty without an output. The play state lives in the
// output only.
//
// Ownership: counted references to the output, the head and the chain. Destruction calls
// nothing on them.
//
// Locking: one recursive mutex. SetMediaType and every control call hold it, also while
// calling the output or the chain. SendSample, NewSegment and EndOfStream take a reference
// to the head under it and call after letting it go, so a type change on the controller's
// thread never frees the head under a sample in flight (the sample finishes where it
// started) and a blocking output does not hold up control calls.
#pragma once

#include "Engine/API/IVelmoraAudioConverters.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaAudioRendererManager
    : public CImplements9<IVelmoraAudioRenderer, CVIDTemplate<GID_IVelmoraAudioRenderer>,
                          IVelmoraStreamFreeBufSpaceInfo, CVIDTemplate<GID_IVelmoraStreamFreeBufSpaceInfo>,
                          IVelmoraVolume, CVIDTemplate<GID_IVelmoraVolume>, IVelmoraAudioRendererFading,
                          CVIDTemplate<GID_IVelmoraAudioRendererFading>, IVelmoraSegmentTime,
                          CVIDTemplate<GID_IVelmoraSegmentTime>, IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>,
                          IVelmoraMediaAudioExt, CVIDTemplate<GID_IVelmoraMediaAudioExt>, IVelmoraPlayStateControl,
                          CVIDTemplate<GID_IVelmoraPlayStateControl>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  CMediaAudioRendererManager();
  ~CMediaAudioRendererManager() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  uint32_t GetSpeakersMask() override;

  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  int SetVolume(int percent) override;
  int GetVolume() override;
  int GetAudioExt() override;
  int64_t GetBufferFreeSpace() override;
  int64_t GetSegmentTime() override;
  int64_t GetMaxFadePeriod() override;
  int NewSegmentFading(int64_t period) override;
  VUString GetComments() override;

  const char* GetModuleName() override { return "MediaAudioRendererManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraAudioRenderer; }

 private:
  // The current type tried on the chosen output (mutex held).
  int TryCurrentOutput(IVelmoraMediaType* type);
  // Outputs by index until one takes the type (mutex held).
  int SearchOutput(IVelmoraMediaType* type);
  VVelmoraDestMedia Head();
  template <class I, const uint32_t& G>
  Var<I, CVIDTemplate<G>> Facet();

  VVelmoraSimpleAudioRenderer m_renderer;
  VVelmoraDestMedia m_head;
  VVelmoraMediaRAWPCMConverter m_converter;
};
