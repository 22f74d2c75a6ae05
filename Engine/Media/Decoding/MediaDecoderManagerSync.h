// CMediaDecoderManagerSync: the capture clock of one decoding stage (module
// "MediaDecoderManagerSync", IVelmoraMediaDecoderManagerSync, id 656). The stage makes one
// and gives it to each of its decoder managers; while a capture runs, every manager turns
// the time of each sample it writes into a capture time here. One offset serves all
// streams, so audio and video keep their distance in the capture; it is fixed by the
// first sample after construction, a reset or SetCaptureStart, which lands on the capture
// start (0 unless set). ResetCaptureDelta (the stage's NewSegment) makes the next sample
// land on the last capture time given out, so a seek does not jump in the capture.
//
// Every operation holds the object's mutex: managers call from their sample threads.
// Times in 100-ns units; kMediaNoTime means "not set".
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaDecoderManagerSync
    : public CImplements2<IVelmoraMediaDecoderManagerSync, CVIDTemplate<GID_IVelmoraMediaDecoderManagerSync>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  int64_t GetCaptureTime(int64_t time) override;
  int ResetCaptureDelta() override;
  int SetCaptureStart(int64_t time) override;

  const char* GetModuleName() override { return "MediaDecoderManagerSync"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaDecoderManagerSync; }

 private:
  int64_t m_lastCaptureTime = velmora::kMediaNoTime;
  int64_t m_delta = velmora::kMediaNoTime;
  int64_t m_captureStart = 0;
};
