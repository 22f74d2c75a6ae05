// CSimpleStreamingHelper: the callback object the streaming manager hands every protocol
// module (IVelmoraSimpleStreamingCallback, 632). It keeps the streams mask the manager
// gives the push-splitter manager and the current splitter's padding packet size, and
// chooses streams from header bytes for a module that must tell its server what to send.
//
// SetStreamsMask(null) clears the mask (the manager does so at every Open). InitFields:
// padding size 0, or the splitter's ISimpleSplitterStreamingInfo answer; -1 before.
// SelectStreams(header, ids, choices): a fresh push-splitter manager opens the header;
// unless it answers exactly 0, -1. Every stream with an id (IVelmoraStreamIDInfo) adds it
// to ids; the video stream of the lowest bit rate and the audio stream of the lowest bit
// rate (the first of equals; -1 without IVelmoraStreamBitrateInfo) are chosen: choices gets an IVelmoraInt
// per id, 0 for a chosen one, 2 for the others. 0 when ids holds an entry, else -1.
//
// Every operation holds the object's mutex (SelectStreams only while it reads and writes
// the fields; the splitter runs without it).
#pragma once

#include "Engine/API/IVelmoraSimpleStreaming.h"
#include "Engine/Common/VelmoraImplements.h"

class CSimpleStreamingHelper
    : public CImplements1<IVelmoraSimpleStreamingCallback, CVIDTemplate<GID_IVelmoraSimpleStreamingCallback>,
                          CVelmoraObject> {
 public:
  CSimpleStreamingHelper() = default;

  int SelectStreams(IVelmoraDataBuffer* header, ISmartArray* ids, ISmartArray* choices) override;
  int SetStreamsMask(ISmartArray* mask) override;
  Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> GetStreamsMask() override;
  int GetPaddingPacketSize() override;
  int InitFields(IVelmoraSimpleSplitter* splitter);

 private:
  int m_paddingSize = -1;
  Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> m_mask;
};
