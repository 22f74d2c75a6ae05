// CAVIParser: the AVI pull parser (module "AVIParser", IVelmoraSimpleParser 506, merit
// 5000). The pull-parser manager offers it every source; on an AVI file it keeps one
// reader (CAVIContent) and one CAVIParserStream per stream the reader can deliver
// (streams the reader refuses, without type, are not offered), in the file's order.
//
// SetSourceStream: a new reader on the source; -8 when it is no AVI file, -18 when the
// source is no document (no streams then); a null source gives a reader without streams
// and 0. GetComments: the container's name ("" without reader). GetTimeDuration: the
// longest stream (-1 without reader or streams); GetTimePosition: the furthest stream
// (0 without streams, -1 without reader); GetBinDuration: the file's length.
// SetBinPosition answers -2 (byte seeks go to the streams) and GetBinPosition -1.
//
// SetTimePosition(time, mode) seeks the first video stream first, to the seek point
// before the time (mode 0 or below) or after it (mode above 0), and then every other
// stream to the time of the seek point it landed on, so audio starts with the picture.
// Its result is the video stream's (-5 when the time lies outside it: then the video
// stream stays where it was and the others go to the time asked for). Without video,
// every stream goes to the time and the result is 0.
//
// Locking: one recursive lock; the parser calls into its streams holding it, the streams
// never call back. Seeks and queries come from any thread while the streams' reader
// threads are inside ProcessSample; the time queries of the streams take none of their
// locks, so the parser's never wait for a read.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Plugins/AVIParser/AVIParserStream.h"

class CAVIParser : public CImplements6<IVelmoraSimpleParser, CVIDTemplate<GID_IVelmoraSimpleParser>, IVelmoraComments,
                                       CVIDTemplate<GID_IVelmoraComments>, IVelmoraStreamTimeSeek,
                                       CVIDTemplate<GID_IVelmoraStreamTimeSeek>, IVelmoraStreamBinSeek,
                                       CVIDTemplate<GID_IVelmoraStreamBinSeek>, IVelmoraModule,
                                       CVIDTemplate<GID_IVelmoraModule>, IVelmoraModuleMerit,
                                       CVIDTemplate<GID_IVelmoraModuleMerit>, CVelmoraObject> {
 public:
  CAVIParser() = default;

  int SetSourceStream(IVelmoraSourceStream* source) override;
  VSmartTArray<VVelmoraSimpleParserStream> GetStreams() override;
  VUString GetComments() override;
  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int mode) override;
  int64_t GetTimePosition() override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t) override { return velmora::kAVINotSupported; }
  int64_t GetBinPosition() override { return -1; }

  const char* GetModuleName() override { return "AVIParser"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleParser; }
  int GetModuleMerit() override { return 5000; }

 private:
  CAVISplitterOptions m_options;  // idx1 at opening, walks limited to 600 frames
  Var<CAVIContent> m_reader;
  std::vector<Var<CAVIParserStream>> m_streams;
};
