// CMediaSplitterManager: the splitter manager (module "MediaSplitterManager", source
// module 358 at index 1 after the streaming manager, merit 5000; answers
// IVelmoraMediaSplitterManager 359 and IVelmoraHttpAdminCallback 168). The source module
// for everything the file-system front end opens as a byte stream: local files, zip
// members ("a.zip::b.mp4"), HTTP resources.
//
// Open(url): the previous source is closed; a leading "remote::" (exactly, case-sensitive)
// is dropped and the rest is the working URL (GetURLInfo). The front end makes a reader;
// with the player settings' strict-open flag it is asked strictly (flag 2: an HTTP
// reader only for a successful answer), and always for a reader that carries an HTTP
// failure (flag 4): a refused connection or an error answer ends the open with the HTTP
// layer's code (-61 .. -70, which stops the source stage's search), not the -1 of a
// file no splitter takes. An HTTP reader is asked unconnected (flag 0x40: the seekable
// source, or a download that its Connect sends) and connected once it is
// among the sources, so that CancelAction ends its connect and its wait for the answer
// at once. A connected reader that knows no length (a chunked answer) ends the open
// with -71: no splitter could read it, and the server, not the file, is the cause. A
// seekable reader
// (seeking type 2 or 3, or no seeking type but a source document) is put behind a
// document cache sized by the player settings (8 MiB of 131,072-byte blocks by default);
// seeking type 1 and other readers are offered as they are. The splitter modules (IVelmoraSplitter, 280) are then tried in
// registry order (pull-parser manager, push-splitter manager) on the cache or the reader:
// each gets the event receiver, the skip manager and the URL first, and after a refusal
// the stream goes back to its byte position; -54, -58 and a network failure (-71 .. -60:
// the source gave up) end the search. The first that accepts becomes the current
// splitter and gets the next stage. Results: the taker's result (0 or more); -1 for no
// URL or no reader; else the last refusal (-1 when no module exists), the manager then
// closed; -61 .. -71 for an HTTP resource that cannot be read.
//
// The source operations are forwarded to the current splitter's facets, with the
// fallbacks of SourceFacets.h (-1 for positions, durations and seeks; 0 for the play state
// and pointer actions; none for lists and texts). SetMediaGrabber, SetCallback and
// SetTimeSeek are also kept for the next Open.
//
// The sources' waits: play states go to the sources (the reader and the cache, where they
// answer IVelmoraPlayStateControl) before the splitter, so that a stop or a new segment
// ends a read that waits for the network (the document cache holds its reads) and play
// lets them wait again; a seek (SetTimePosition, SetBinPosition) lets them go on first, as
// the seek itself may read. CancelAction (IVelmoraCancelAction) cancels the sources for
// good: a waiting read ends at once and every later one fails; an Open in progress
// cancels the ones it makes (the next Open starts afresh).
//
// Status page ("/splittermanager", an administration handler no server of this system
// calls): <splittermanager splitter="<current module>"><splitter name="<its push
// splitter>"/></splittermanager>, UTF-8, in a data buffer read from its start. It carries
// module names only, never a URL.
//
// Locking: the object's recursive mutex only serialises Open, Close and destruction; Open
// holds it for its whole run, across the reader's connect and the splitters' reads, which
// may wait for the network. The fields (the URL, the current splitter, what is kept for
// the next Open, the source list and the cancel flag) have a lock of their own, held
// around no call that may wait, and every other operation takes only that one: the
// forwarded operations take the current splitter under it and call the splitter without
// it. So queries, pointer actions, play states and CancelAction from another thread (a
// window's) never wait for an Open in progress, and a splitter whose reader waits on an
// owner that calls back here cannot deadlock.
#pragma once

#include "Engine/API/IHttpServerCallbackParams.h"
#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
// The prefix a URL may carry to mark a remote request; Open drops it.
inline constexpr char16_t kSplitterManagerRemotePrefix[] = u"remote::";
inline constexpr int kSplitterManagerRemotePrefixLength = 8;
// CreateReader flag: an HTTP reader only for a successful answer.
inline constexpr unsigned int kSplitterManagerStrictOpen = 0x2;
// CreateReader flag: an HTTP failure gives a reader whose Connect answers its code.
inline constexpr unsigned int kSplitterManagerFailureReader = 0x4;
// CreateReader flag: an HTTP reader connects (or waits for its download) only when its
// Connect is called.
inline constexpr unsigned int kSplitterManagerConnectLater = 0x40;
inline constexpr char16_t kSplitterManagerPage[] = u"/splittermanager";
inline constexpr int kSplitterManagerMerit = 5000;
}  // namespace velmora

class CMediaSplitterManager
    : public CImplements5<IVelmoraMediaSplitterManager, CVIDTemplate<GID_IVelmoraMediaSplitterManager>,
                          IVelmoraHttpAdminCallback, CVIDTemplate<GID_IVelmoraHttpAdminCallback>,
                          IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, IVelmoraModuleMerit, CVIDTemplate<GID_IVelmoraModuleMerit>,
                          CVelmoraObject> {
 public:
  using VSource = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>;

  CMediaSplitterManager();
  ~CMediaSplitterManager() override;

  // IVelmoraMediaTransSourceURL
  int SetMediaGrabber(IVelmoraMediaGrabber* grabber) override;
  VSmartTArray<VVelmoraMediaStream> GetStreams() override;
  int SetCallback(IVelmoraEventReceiver* receiver) override;
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  VUString GetURLInfo() override;
  int Open(IUString* url) override;

  // IVelmoraMediaSplitterManager
  VVelmoraSplitter GetCurrentSplitter() override;
  VSource GetCurrentSourceStream() override;
  VSmartTArray<VSource> GetOptimizators() override;

  // Forwarded to the current splitter.
  VUString GetComments() override;
  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int mode) override;
  int64_t GetTimePosition() override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t position) override;
  int64_t GetBinPosition() override;
  int64_t GetSampleDuration() override;
  int SetSamplePosition(int64_t sample) override;
  int64_t GetSamplePosition() override;
  int SetTimeSeek(IVelmoraSkipManager* manager) override;
  VSmartTArray<VVelmoraUserStreamInfo> GetAudioStreams() override;
  int OnAction(SPoint point, SInterAction action) override;

  // IVelmoraCancelAction: the sources are cancelled (see above). 0.
  int CancelAction() override;

  // IVelmoraHttpAdminCallback
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> OnHttpAdmin(IHttpServerCallbackParams* params) override;
  Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> OnHttpAdminRequestDocuments() override;

  // IVelmoraModule, IVelmoraModuleMerit
  const char* GetModuleName() override { return "MediaSplitterManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTransSourceURL; }
  int GetModuleMerit() override { return velmora::kSplitterManagerMerit; }

 private:
  // Under the mutex: empties the source list, stops and drops the current splitter (the
  // URL, next stage, receiver and skip manager stay).
  void Close();
  // The document cache in front of a seekable reader, or none.
  VSource MakeCache(IVelmoraSourceStream* reader, const SPlayerTuning& tuning);
  // The current splitter, taken under the fields' lock.
  VVelmoraSplitter Current();
  // Cancels the sources; tells them a play state (both outside the mutex).
  void CancelSources();
  void TellSources(EPlayState state);

  CCriticalSection m_fieldsLock;  // every field below; held around no call that may wait
  VUString m_url;
  VVelmoraSplitter m_splitter;
  VVelmoraMediaGrabber m_grabber;
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> m_receiver;
  VSmartTArray<VSource> m_sources;
  bool m_cancelled = false;
  VVelmoraSkipManager m_skipManager;
};
