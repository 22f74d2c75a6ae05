// The source side's contract: what a source module is (IVelmoraMediaTransSourceURL, 358,
// built on IVelmoraMediaTransSource, 357, of Engine/API/IVelmoraMedia.h), the optional
// facets the source stage looks for on a module, the source stage's own interface (360),
// and the small records sources hand out (file bookmark 563, user stream info 566).
// The demultiplexer contracts built on these are in Engine/API/IVelmoraSplitter.h; the
// result codes in Engine/API/VelmoraSourceResults.h.
//
// A source module is created by interface id 358 at an index of the registry (the
// source stage tries the indices in order), given its settings, its event receiver
// (SetCallback) and the next stage (SetMediaGrabber), and then Open(url): 0 or more
// opened, a negative code otherwise (-71 .. -60 and -54 tell the stage not to try
// another module for that URL). It delivers its elementary streams to the next stage
// itself and posts its events to the receiver from its own threads.
//
// Ownership: a Var result is the caller's reference; pointer arguments are borrowed and
// an object that keeps one takes its own reference. Times are signed 64-bit counts of
// 100 ns; a getter without an answer returns -1.
//
// Threads: the owner (playback controller, preview item, thumbnail generator) calls from
// its own thread; modules call SendEvent on their reader and network threads. A module
// must not block its owner while opening or seeking beyond what CancelAction can end.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaCodec.h"
#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/API/IVelmoraClonable.h"
#include "Engine/Common/VelmoraFixpoint.h"

class IVelmoraMediaEvent_Progress;
class IVelmoraMediaTransDecoder;
class IVelmoraMediaTransBuffer;
class IVelmoraMediaTransPlaybackSync;

// ---- Records ----

// A place in a file: a start position and the file's duration (100 ns), with an icon,
// comments, a caller's XML element and a play state (2 at creation). Clone copies every
// field (icon and element shared); its argument has no effect. Setters return 0. Every
// operation holds the bookmark's own lock.
class IVelmoraFileBookmark : public CInherits2<IVelmoraClonable, CVIDTemplate<GID_IVelmoraClonable>,
                                               IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>> {
 public:
  // The icon is a picture object (IVelmoraPicture), held by its root.
  virtual VVelmoraObject GetIcon() = 0;
  virtual VUString GetComments() = 0;
  virtual int64_t GetStart() = 0;
  virtual int64_t GetTotal() = 0;
  virtual Var<IVelmoraXMLTag, CVIDTemplate<GID_IVelmoraXMLTag>> GetData() = 0;
  virtual int SetIcon(IVelmoraObject* icon) = 0;
  virtual int SetComments(IUString* comments) = 0;
  virtual int SetStart(int64_t start) = 0;
  virtual int SetTotal(int64_t total) = 0;
  virtual int SetData(IVelmoraXMLTag* data) = 0;
};
typedef Var<IVelmoraFileBookmark, CVIDTemplate<GID_IVelmoraFileBookmark>> VVelmoraFileBookmark;

// Which stream of which file: a free info text, the file name and the stream number
// (GetStreamName answers the number). Filled once by Init, then only read; no lock.
class IVelmoraUserStreamInfo : public CInherits0 {
 public:
  virtual VUString GetInfo() = 0;
  virtual VUString GetFileName() = 0;
  virtual int GetStreamName() = 0;
  virtual int Init(IUString* info, IUString* fileName, int streamNumber) = 0;
};
typedef Var<IVelmoraUserStreamInfo, CVIDTemplate<GID_IVelmoraUserStreamInfo>> VVelmoraUserStreamInfo;

// ---- The source-module contract ----

// A source module (358): opens one URL and offers its streams. GetURLInfo (the
// IVelmoraURLInfo base) answers the URL it works on.
class IVelmoraMediaTransSourceURL
    : public CInherits2<IVelmoraMediaTransSource, CVIDTemplate<GID_IVelmoraMediaTransSource>, IVelmoraURLInfo,
                        CVIDTemplate<GID_IVelmoraURLInfo>> {
 public:
  virtual int Open(IUString* url) = 0;
};
typedef Var<IVelmoraMediaTransSourceURL, CVIDTemplate<GID_IVelmoraMediaTransSourceURL>>
    VVelmoraMediaTransSourceURL;

// ---- Optional facets of a source module ----

// Buffer settings of a network source, given before Open: the least and the most bytes
// of its buffer and its input speed limit (256 = real time).
class IVelmoraStreamingBufferSettings : public CInherits0 {
 public:
  virtual int SetBufferSize(int minimum, int maximum, fixpoint<8> speedLimit) = 0;
};

// Told that a file could not be rendered (the progress event may be null); answers 18.
class IVelmoraCantRenderFileCallback : public CInherits0 {
 public:
  virtual int CantRenderFile(IUString* url, IVelmoraMediaEvent_Progress* progress) = 0;
};
typedef Var<IVelmoraCantRenderFileCallback, CVIDTemplate<GID_IVelmoraCantRenderFileCallback>>
    VVelmoraCantRenderFileCallback;

class IVelmoraCantRenderFileCallbackUser : public CInherits0 {
 public:
  virtual int SetCantRenderFileCallback(IVelmoraCantRenderFileCallback* callback) = 0;
};

// Two decoder flags a source may pass on (no module of this system answers it).
class IDShowDecodersEnabler : public CInherits0 {
 public:
  virtual int SetDShowDecodersEnable(bool enable) = 0;
  virtual int SetYV12Mode(bool on) = 0;
};

// How well a source seeks: 2 is the full capability; smaller is less.
class IVelmoraStreamTimeSeekInfo : public CInherits0 {
 public:
  virtual int GetTimeSeekCapability() = 0;
};

// A fast-start (live) stream.
class IVelmoraFastStreamInfo : public CInherits0 {
 public:
  virtual bool IsFastStreamMode() = 0;
};

// Bookmarks of what a source plays: CreateBookmark answers none when it has nothing to
// mark (force: mark even near the ends); LoadBookmark seeks to one, 0 or more when done.
class IVelmoraMediaPlayState : public CInherits0 {
 public:
  virtual VVelmoraFileBookmark CreateBookmark(bool force) = 0;
  virtual int LoadBookmark(IVelmoraFileBookmark* bookmark) = 0;
};

// The audio streams a source offers for the user's choice (a new array).
class IVelmoraAudioStreamInfo : public CInherits0 {
 public:
  virtual VSmartTArray<VVelmoraUserStreamInfo> GetAudioStreams() = 0;
};

class IVelmoraMediaTransPlaybackSyncUser : public CInherits0 {
 public:
  virtual int SetTransSyncPlaybackSync(IVelmoraMediaTransPlaybackSync* sync) = 0;
};

// The playback controller's account of starved parts of the chain. SplitterUnderflow:
// +1 when a demultiplexer runs out of source data, -1 when that is over (0 resets);
// FinishStream(true): the source has ended. The play state is the one the playback side
// last stored. Callers ignore the results of the counting operations.
class IVelmoraBufferUnderflowCallback : public CInherits0 {
 public:
  virtual int SetPlayState(EPlayState state) = 0;
  virtual EPlayState GetPlayState() = 0;
  virtual int SplitterUnderflow(int delta) = 0;
  virtual int BufferUnderflow(int delta) = 0;
  virtual int PlaybackUnderflow(int delta) = 0;
  virtual int FinishStream(bool finished) = 0;
};
typedef Var<IVelmoraBufferUnderflowCallback, CVIDTemplate<GID_IVelmoraBufferUnderflowCallback>>
    VVelmoraBufferUnderflowCallback;

// ---- The source stage (360) ----

// The first stage of the media chain: opens a list of URLs, each by the first source
// module that takes it, and drives all opened sources as one. Engine/Media/Sources has
// the class and its rules (which result wins when sources disagree, locking, events).
//
// OpenURLs: urls is an array of IUString (entries may be null); sign is the object every
// forwarded event carries until the next OpenURLs (may be null). 0 when every URL opened,
// 14 when some did, else the last failing URL's code; a null list gives 0 and leaves the
// stage idle. GetCurrentSources: a copy of the opened modules, in list order.
// GetComments: the statistics text; the decoder argument is not used.
class IVelmoraMediaTransSourceURLManager
    : public CInherits12<IVelmoraMediaTransSourceURL, CVIDTemplate<GID_IVelmoraMediaTransSourceURL>,
                         IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>,
                         IVelmoraStreamTimeSeekInfo, CVIDTemplate<GID_IVelmoraStreamTimeSeekInfo>,
                         IVelmoraFastStreamInfo, CVIDTemplate<GID_IVelmoraFastStreamInfo>, IVelmoraSkipToUser,
                         CVIDTemplate<GID_IVelmoraSkipToUser>, IVelmoraCancelAction,
                         CVIDTemplate<GID_IVelmoraCancelAction>, IVelmoraMediaInteractivity,
                         CVIDTemplate<GID_IVelmoraMediaInteractivity>, IVelmoraMediaPlayState,
                         CVIDTemplate<GID_IVelmoraMediaPlayState>, IVelmoraAudioStreamInfo,
                         CVIDTemplate<GID_IVelmoraAudioStreamInfo>, IVelmoraMediaTransPlaybackSyncUser,
                         CVIDTemplate<GID_IVelmoraMediaTransPlaybackSyncUser>, IVelmoraStreamingBufferSettings,
                         CVIDTemplate<GID_IVelmoraStreamingBufferSettings>, IDShowDecodersEnabler,
                         CVIDTemplate<GID_IDShowDecodersEnabler>> {
 public:
  virtual VSmartTArray<VVelmoraMediaTransSourceURL> GetCurrentSources() = 0;
  virtual int OpenURLs(ISmartArray* urls, IVelmoraObject* sign) = 0;
  virtual int SetCantSplitCallback(IVelmoraCantRenderFileCallback* callback) = 0;
  virtual VUString GetComments(IVelmoraMediaTransDecoder* decoder, IVelmoraMediaTransBuffer* buffer) = 0;
};
typedef Var<IVelmoraMediaTransSourceURLManager, CVIDTemplate<GID_IVelmoraMediaTransSourceURLManager>>
    VVelmoraMediaTransSourceURLManager;

// The tag of a media file (title, artist, album, year, comment, genre). Texts are null
// when the file names none; GetYear answers -1 then.
class IVelmoraMediaContentInfo : public CInherits0 {
 public:
  virtual VUString GetTitle() = 0;
  virtual VUString GetArtist() = 0;
  virtual VUString GetAlbum() = 0;
  virtual int GetYear() = 0;
  virtual VUString GetComment() = 0;
  virtual VUString GetGenre() = 0;
};
typedef Var<IVelmoraMediaContentInfo, CVIDTemplate<GID_IVelmoraMediaContentInfo>> VVelmoraMediaContentInfo;
