// CMediaTransConverter (module "MediaTransConverter", IVelmoraMediaTransConverter, id 501):
// the conversion stage, between the decoding stage and the playback stage. It converts
// nothing itself: for every stream the decoding stage adds it makes a converter manager
// (500, MediaConverterManager.h), tells it whether the stream may pass unconverted,
// gives it the next stage, lets it render the stream and keeps it on success. Samples go
// from the decoder manager into the converter manager and on; they never touch the stage.
//
// Power modes (SetPowerMode, for streams added later): 4 lets the first video stream
// through unconverted, 5 the first two; 1 lets the first audio stream through unless the
// power flag is set; every other mode converts every stream.
//
// Statistics (IVelmoraComments): "Converter:" and CR LF, then per manager
// "  <i>.<converter module [converter comments]>" or "  <i>.Hollow" for a stream passed
// through, each with CR LF.
//
// Locking: every operation holds the stage's recursive mutex for its whole body, calls
// into the managers and the next stage included (lock order: stage, then manager). Any
// thread.
//
// Results: kMedia... codes; AddStream -1 for a null stream, else the manager's
// RenderStream answer (-30 for a stream of a kind it does not convert); RemoveStream -1
// for a destination none of its managers exposes.
#pragma once

#include "Engine/API/IVelmoraMediaConversion.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaTransConverter
    : public CImplements2<IVelmoraMediaTransConverter, CVIDTemplate<GID_IVelmoraMediaTransConverter>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CMediaTransConverter();
  ~CMediaTransConverter() override;

  int AddStream(IVelmoraMediaStream* stream) override;
  int RemoveStream(IVelmoraDestMedia* dest) override;
  int NewSegment() override;
  int SetMediaGrabber(IVelmoraMediaGrabber* next) override;
  VSmartTArray<VVelmoraMediaConverterManager> GetConverters() override;
  void SetPowerMode(ETranscoderSettingsSmartClone mode, bool flag) override;
  VUString GetComments() override;
  const char* GetModuleName() override { return "MediaTransConverter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTransConverter; }

 private:
  // Existing managers whose output is of this stream kind.
  int CountManagers(int kind);

  VSmartTArray<VVelmoraMediaConverterManager> m_managers;
  VVelmoraMediaGrabber m_next;
  ETranscoderSettingsSmartClone m_powerMode = eSmartCloneNone;
  bool m_powerFlag = false;
};
