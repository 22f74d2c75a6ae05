// Demultiplexer contracts: the interfaces between a source and the units that turn a
// byte source into media streams, so that the managers and the format plug-ins can be
// built apart. Result codes are in Engine/API/VelmoraSourceResults.h; the guide to the
// whole source side is Engine/Media/Sources/README.md.
//
// Two levels:
//  - IVelmoraSplitter (280) is what a source asks of a unit that turns a byte source into
//    media streams. The pull-parser manager (index 0) and the push-splitter manager
//    (index 1) are registered under it; the splitter manager tries them in that order.
//  - Format plug-ins implement the simple interfaces. A push splitter (505, its streams
//    508) is driven by one reader thread that asks it for the next packet of whatever
//    stream; a pull parser (506, its streams 507) gets one reader thread per stream.
//    Registered push splitters: X, MP4/3GP, Matroska, MP3 (in that index order); pull
//    parsers: AVI.
//
// Calling order on a plug-in, by its manager:
//  1. SetSourceStream(source) on each registered module in index order; the plug-in
//     probes and parses the headers and may read freely: 0 or more accepts, negative
//     refuses. After a refusal the manager calls SetSourceStream(null) on it, drops it
//     and puts the source back to the byte position it had before the probe (when the
//     source answers IVelmoraStreamBinSeek). -54 stops the search (push manager).
//  2. GetStreams() once on the accepted plug-in: the order is the output order.
//  3. SetDestMedia(dest) per stream when the next stage connects it (null disconnects);
//     GetDestMediaType at any time, also before.
//  4. Push: ProcessSample(null) again and again from the one reader thread while
//     playing. Pull: each stream's ProcessSample() from that stream's thread.
//  5. SkipTo(time) (where answered) from the reader thread before each read;
//     SetTimePosition, SetBinPosition and the getters from other threads at any time.
//
// A plug-in never reads on a thread of its own and never connects itself: it reads when
// called and sends each sample itself (SendSample) to the destination its stream was
// given. At the end of the data the manager sends every connected destination an empty
// sample (null, 0 bytes, time 0, flags 0x11) and then EndOfStream.
//
// Locking: managers call ProcessSample without their own lock, holding a reference to
// the plug-in, and do not serialise its calls: a seek, a position query or a statistics
// request may arrive on another thread while the reader is inside ProcessSample. A
// plug-in whose reading and seeking share state guards it with a lock of its own and
// releases that lock before calling SendSample.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/API/VelmoraSourceResults.h"

class IVelmoraSimpleSplitter;
class IVelmoraSimpleSplitterStream;
class IVelmoraSimpleParser;
class IVelmoraSimpleParserStream;
typedef Var<IVelmoraSimpleSplitter, CVIDTemplate<GID_IVelmoraSimpleSplitter>> VVelmoraSimpleSplitter;
typedef Var<IVelmoraSimpleSplitterStream, CVIDTemplate<GID_IVelmoraSimpleSplitterStream>>
    VVelmoraSimpleSplitterStream;
typedef Var<IVelmoraSimpleParser, CVIDTemplate<GID_IVelmoraSimpleParser>> VVelmoraSimpleParser;
typedef Var<IVelmoraSimpleParserStream, CVIDTemplate<GID_IVelmoraSimpleParserStream>> VVelmoraSimpleParserStream;

// ---- What a source asks of a demultiplexer ----

// A unit that turns a byte source into media streams (280). Calling order, as the
// splitter manager uses it on each candidate: SetCallback; SetTimeSeek when it answers
// IVelmoraSkipToUser; SetURLInfo; SetSourceStream (negative: the caller restores the
// source's byte position and tries the next module unless the result is -54); on
// success SetMediaGrabber, later SetPlayState as the player changes state, GetStreams,
// seeks and comments.
class IVelmoraSplitter
    : public CInherits3<IVelmoraMediaTransSource, CVIDTemplate<GID_IVelmoraMediaTransSource>,
                        IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>, IVelmoraURLInfoUser,
                        CVIDTemplate<GID_IVelmoraURLInfoUser>> {};
typedef Var<IVelmoraSplitter, CVIDTemplate<GID_IVelmoraSplitter>> VVelmoraSplitter;

// The push-splitter manager (361). streams mask: an array of IVelmoraInt stream ids to
// keep (null keeps all); a preferred splitter is tried before the registered ones.
class IVelmoraSimpleSplitterManager : public CInherits1<IVelmoraSplitter, CVIDTemplate<GID_IVelmoraSplitter>> {
 public:
  virtual VVelmoraSimpleSplitter GetCurrentSimpleSplitter() = 0;
  virtual int SetStreamsMask(ISmartArray* streamIDs) = 0;
  virtual int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) = 0;
  virtual int SetPreferredSplitter(IVelmoraSimpleSplitter* splitter) = 0;
};
typedef Var<IVelmoraSimpleSplitterManager, CVIDTemplate<GID_IVelmoraSimpleSplitterManager>>
    VVelmoraSimpleSplitterManager;

// The pull-parser manager (363).
class IVelmoraSimpleParserManager : public CInherits1<IVelmoraSplitter, CVIDTemplate<GID_IVelmoraSplitter>> {
 public:
  virtual VVelmoraSimpleParser GetCurrentSimpleParser() = 0;
};
typedef Var<IVelmoraSimpleParserManager, CVIDTemplate<GID_IVelmoraSimpleParserManager>>
    VVelmoraSimpleParserManager;

// The splitter manager (359): the source module (358) for everything the file-system
// front end opens as a byte stream. Open tries the IVelmoraSplitter modules on the reader
// (behind a document cache when it is seekable); the one that accepts becomes the current
// splitter, and the source operations (bases after the first) are forwarded to it.
// GetCurrentSourceStream: the raw reader; GetOptimizators: a copy of the source list
// (the reader, then the cache when one was made). Engine/Media/Sources has the class.
class IVelmoraMediaSplitterManager
    : public CInherits8<IVelmoraMediaTransSourceURL, CVIDTemplate<GID_IVelmoraMediaTransSourceURL>, IVelmoraComments,
                        CVIDTemplate<GID_IVelmoraComments>, IVelmoraStreamTimeSeek,
                        CVIDTemplate<GID_IVelmoraStreamTimeSeek>, IVelmoraStreamBinSeek,
                        CVIDTemplate<GID_IVelmoraStreamBinSeek>, IVelmoraStreamSampleSeek,
                        CVIDTemplate<GID_IVelmoraStreamSampleSeek>, IVelmoraSkipToUser,
                        CVIDTemplate<GID_IVelmoraSkipToUser>, IVelmoraAudioStreamInfo,
                        CVIDTemplate<GID_IVelmoraAudioStreamInfo>, IVelmoraMediaInteractivity,
                        CVIDTemplate<GID_IVelmoraMediaInteractivity>> {
 public:
  virtual VVelmoraSplitter GetCurrentSplitter() = 0;
  virtual Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> GetCurrentSourceStream() = 0;
  virtual VSmartTArray<Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>> GetOptimizators() = 0;
};
typedef Var<IVelmoraMediaSplitterManager, CVIDTemplate<GID_IVelmoraMediaSplitterManager>>
    VVelmoraMediaSplitterManager;

// ---- Format plug-ins ----

// A push splitter (505). ProcessSample reads the next packet and pushes it to the owning
// stream's destination (a stream without one drops it); when out is not null the owning
// stream is stored there (managers pass null). Results: 0 a sample went out, call again
// at once; above 0 nothing went out, the manager waits 10 ms; -28 not enough data yet;
// -4 end of data; 31 end of the content and 13 (both end the streams), -29 (success),
// 30 a sender-side seek took effect; other negative values are failures and end the
// streams like -4.
class IVelmoraSimpleSplitter
    : public CInherits1<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>> {
 public:
  virtual VSmartTArray<VVelmoraSimpleSplitterStream> GetStreams() = 0;
  virtual int ProcessSample(VVelmoraSimpleSplitterStream* out) = 0;
};

// A push splitter's stream (508): the type side and SetDestMedia, nothing of its own.
class IVelmoraSimpleSplitterStream
    : public CInherits2<IVelmoraSimpleMediaStream, CVIDTemplate<GID_IVelmoraSimpleMediaStream>, IVelmoraDestMediaUser,
                        CVIDTemplate<GID_IVelmoraDestMediaUser>> {};

// A pull parser (506).
class IVelmoraSimpleParser
    : public CInherits1<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>> {
 public:
  virtual VSmartTArray<VVelmoraSimpleParserStream> GetStreams() = 0;
};

// A pull parser's stream (507). ProcessSample: 0 or more the stream's next sample went
// out; negative ends that stream.
class IVelmoraSimpleParserStream
    : public CInherits2<IVelmoraSimpleMediaStream, CVIDTemplate<GID_IVelmoraSimpleMediaStream>, IVelmoraDestMediaUser,
                        CVIDTemplate<GID_IVelmoraDestMediaUser>> {
 public:
  virtual int ProcessSample() = 0;
};

// ---- Optional facets the managers ask of a plug-in or its streams ----
// (IVelmoraStreamTimeSeek 208, IVelmoraStreamBinSeek 206, IVelmoraStreamSampleSeek 320,
// IVelmoraComments 314, IVelmoraURLInfo 283, IVelmoraMediaInteractivity 372,
// IVelmoraFastStreamInfo 629 and IVelmoraUserStreamInfo 566 are declared with their
// families.)

// The playback position (100 ns), given from the reader thread before each read, so a
// plug-in may skip what would be shown too late.
class IVelmoraSkipTo : public CInherits0 {
 public:
  virtual int SkipTo(int64_t time) = 0;
};

// A splitter stream's id for the streams mask (an IVelmoraInt; none: the stream is kept).
class IVelmoraStreamIDInfo : public CInherits0 {
 public:
  virtual VVelmoraInt GetStreamID() = 0;
};

namespace velmora {

// The flags of the empty sample that ends a stream.
inline constexpr uint32_t kSampleEndOfData = kSampleFlush | kSampleNoTime;

// What a splitter on a live source answers when the bytes it needs are not all there:
// -4 when the source will bring no more (IsEOF of that size), -28 otherwise; 0 when
// needed bytes can be lent now.
inline int VelmoraNeedBytes(IVelmoraSourceStreamParsing* source, int needed) {
  if (source->GetMaxLockBufferSize() >= needed) return kSourceOK;
  return source->IsEOF(needed) ? kSourceEndOfData : kSourceNotYet;
}

}  // namespace velmora
