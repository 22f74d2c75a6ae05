// CBufferUnderflowCallback: the playback controller's underflow flags (an
// IVelmoraBufferUnderflowCallback, 362). The buffer stage, the playback stage and the
// streaming manager count here how many of their parts are starving; when all three
// counts are above 0 and the stream has not finished, an underflow has happened, which
// the controller's worker takes (CheckUnderflowHappened) to switch to buffering.
//
//   SplitterUnderflow / BufferUnderflow / PlaybackUnderflow(n): 0 resets the count, any
//     other n is added; then the happened rule is applied. 0.
//   FinishStream(finished): the source has (not) ended. 0.
//   SetPlayState / GetPlayState: a remembered play state.
//   CheckUnderflowHappened: happened and the underflow mode both set; clears happened.
//   ClearUnderflowHappened: clears happened.
//   CheckUnderflow (applies the rule), CheckEOF (finished),
//   CheckUnderflowCurrent (whether the rule holds now), SetUnderflowMode(on).
//   CheckBufferStarving: the buffer stage starves, the stream has not finished and the
//     underflow mode is on (the splitter's count not asked: a file read from the network
//     has no one to report its reader's waits).
//
// Every operation holds the object's own lock; any thread.
#pragma once

#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/Common/VelmoraImplements.h"

class CBufferUnderflowCallback
    : public CImplements1<IVelmoraBufferUnderflowCallback, CVIDTemplate<GID_IVelmoraBufferUnderflowCallback>,
                          CVelmoraObject> {
 public:
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  int SplitterUnderflow(int delta) override;
  int BufferUnderflow(int delta) override;
  int PlaybackUnderflow(int delta) override;
  int FinishStream(bool finished) override;

  bool CheckUnderflowHappened();
  void ClearUnderflowHappened();
  void CheckUnderflow();
  bool CheckEOF();
  bool CheckUnderflowCurrent();
  bool CheckBufferStarving();
  void SetUnderflowMode(bool on);

 private:
  static int Count(int& counter, int delta);
  bool Rule() const { return m_splitter > 0 && m_buffer > 0 && m_playback > 0 && !m_finished; }

  int m_splitter = 0;
  int m_buffer = 0;
  int m_playback = 0;
  uint8_t m_mode = 1;
  uint8_t m_happened = 0;
  uint8_t m_finished = 0;
  EPlayState m_state = ePlayStateStopped;
};
