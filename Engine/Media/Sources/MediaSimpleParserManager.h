// CMediaSimpleParserManager: the pull-parser manager (module "MediaSimpleParserManager",
// IVelmoraSplitter 280 at index 0, main id 280, merit 5000; answers
// IVelmoraSimpleParserManager 363). It turns a pull parser (IVelmoraSimpleParser, 506,
// tried in registry order) into a splitter: every parser stream is wrapped in a
// CMediaSimpleParserManagerStream, the output stream the next stage connects, with a
// reader thread of its own.
//
// Opening (SetSourceStream): stops and drops the streams of the previous source, then
// offers the source to the registered parsers (a refusal is reset and the source put back
// to its byte position); without an accepting parser the result is -1. The accepted
// parser's streams become the output streams, in its order; each audio stream is listed
// for the user's choice (GetAudioStreams: a new array, of this source only). The stored
// next stage is then given to the streams (SetMediaGrabber's result is returned).
//
// Ending: each stream ends on its own and posts an end notice to the manager's event
// queue (an event manager with its own "EventManager" thread), whose receiver is this
// object. A stream the next stage refused (dead) is then stopped and dropped. When no
// stream is left reading, the play state is 1 or 2 and a callback is set, the callback
// gets one playback-finished event; a seek makes the next one possible again. A stream
// that ended because the source failed with a network code (-71 .. -60) makes the
// callback hear that code at once, as CantOpenFile, in place of the playback-finished
// event. The owner
// may drop the manager from inside that event (it is then destroyed on the queue's
// thread once the delivery is over).
//
// Seeking (SetTimePosition, SetBinPosition): a new segment on the next stage, the seek
// through the parser's facet (-1 without parser or facet), a new segment due on every
// stream; streams that had ended are revived: reconnected to the next stage (the call
// waits until their threads have done it) to read from the new position. The reader
// threads are held off while the parser seeks, so no sample read after the seek goes out
// before the new segment.
//
// Play states: 0 stops and drops every stream (the parser stays); 1 pauses (returns after
// one pass of every reader); 2 plays; 6 keeps the threads without reading; 5 connects
// every stream now (the last negative connect result, -31 when the next stage refused a
// stream); 7, only while stopped, connects the video streams and pushes their first
// picture (-1 in any other state); anything else -1.
//
// Locking: one recursive mutex guards the manager. It is held while a seek or state 5
// waits for stream threads; those never take it (they only post events). Stream locks
// and the event queue are taken inside it, never the other way round. Callers' threads,
// the event queue's thread (SendEvent) and the stream threads meet here.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Sources/MediaSimpleParserManagerStream.h"

class CMediaSimpleParserManager
    : public CImplementsB<IVelmoraSimpleParserManager, CVIDTemplate<GID_IVelmoraSimpleParserManager>,
                          IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>, IVelmoraStreamTimeSeek,
                          CVIDTemplate<GID_IVelmoraStreamTimeSeek>, IVelmoraStreamBinSeek,
                          CVIDTemplate<GID_IVelmoraStreamBinSeek>, IVelmoraSkipToUser,
                          CVIDTemplate<GID_IVelmoraSkipToUser>, IVelmoraMediaInteractivity,
                          CVIDTemplate<GID_IVelmoraMediaInteractivity>, IVelmoraAudioStreamInfo,
                          CVIDTemplate<GID_IVelmoraAudioStreamInfo>, IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, IVelmoraModuleMerit,
                          CVIDTemplate<GID_IVelmoraModuleMerit>, IVelmoraEventReceiver,
                          CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  CMediaSimpleParserManager();
  ~CMediaSimpleParserManager() override;

  // ---- IVelmoraSplitter ----
  int SetMediaGrabber(IVelmoraMediaGrabber* grabber) override;
  VSmartTArray<VVelmoraMediaStream> GetStreams() override;
  int SetCallback(IVelmoraEventReceiver* receiver) override;
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  int SetSourceStream(IVelmoraSourceStream* source) override;
  int SetURLInfo(IUString* url) override;
  VVelmoraSimpleParser GetCurrentSimpleParser() override;

  // ---- facets through the current parser (-1, null or 0 without) ----
  VUString GetComments() override;
  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int mode) override;
  int64_t GetTimePosition() override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t position) override;
  int64_t GetBinPosition() override;
  int OnAction(SPoint point, SInterAction action) override;

  // ---- the rest ----
  int SetTimeSeek(IVelmoraSkipManager* manager) override;
  VSmartTArray<VVelmoraUserStreamInfo> GetAudioStreams() override;
  VUString GetURLInfo() override;
  // End notices from the streams, delivered on the event queue's thread; 1 for any other
  // event, 0 for a notice.
  int SendEvent(IVelmoraEvent* event) override;

  const char* GetModuleName() override { return "MediaSimpleParserManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSplitter; }
  int GetModuleMerit() override { return 5000; }

  // The output streams as this class (for tests and statistics).
  std::vector<Var<CMediaSimpleParserManagerStream>> Streams();

 private:
  typedef Var<CMediaSimpleParserManagerStream> VStream;

  // Under the mutex: a seek through the parser with the readers held off, then every
  // stream flagged for a new segment and the ended ones revived.
  template <class Seek>
  int SeekAndRevive(Seek seek);
  // Under the mutex: reconnects streams that had ended.
  void Revive(const std::vector<VStream>& ended);
  IVelmoraEventReceiver* Queue();

  Var<IVelmoraEventManager, CVIDTemplate<GID_IVelmoraEventManager>> m_events;
  VVelmoraSimpleParser m_parser;
  std::vector<VStream> m_streams;
  std::vector<VVelmoraUserStreamInfo> m_audioStreams;
  EPlayState m_state = ePlayStateStopped;
  VUString m_url;
  VVelmoraSkipManager m_skipManager;
  VVelmoraMediaGrabber m_grabber;
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> m_source;
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> m_callback;
  bool m_finishedSent = false;
};
