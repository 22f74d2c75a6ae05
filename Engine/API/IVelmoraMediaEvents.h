// The media events: what engine threads tell the application (a stream ended, buffering
// finished, data ran short, a location loaded, a key was pressed ...), each kind an
// interface of its own built on IVelmoraEvent (Engine/API/IVelmoraEvents.h), and the
// factory that makes them (IVelmoraMediaEventFactory, id 425, one shared instance).
//
// A kind's event id (GetEventID) is its interface id; an event answers QueryInterfaceID
// for 1, 256 and its own id only, so a receiver recognises a kind either way and reads
// the payload through the kind's interface (GetParam; Progress and OnID also GetID, and
// Progress GetComment instead of GetParam). Events never change: kinds without payload
// are made once by the factory and shared by every thread; ChangeSign always makes a new
// event carrying the sign. Object, string and array payloads are held, not copied: the
// receiver sees the sender's very object.
//
// Every factory operation returns a new reference to the event; none returns null while
// memory lasts.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMobileBrowserItem.h"
#include "Engine/API/IVelmoraMobilePages.h"
#include "Engine/API/IVelmoraTryPlaylist.h"

// Payload objects of other subsystems (the pages control, locations, browser items and
// the try playlist) have their own headers.

// A DVD navigation event, 0 to 25; its reader gives the values their meaning.
enum EDVDEvent : int32_t {};

// A kind without payload, and a kind with one payload read by GetParam.
#define VELMORA_MEDIA_EVENT(Name)                                                                        \
  class IVelmoraMediaEvent_##Name : public CInherits1<IVelmoraEvent, CVIDTemplate<GID_IVelmoraEvent>> {}; \
  typedef Var<IVelmoraMediaEvent_##Name, CVIDTemplate<GID_IVelmoraMediaEvent_##Name>> VVelmoraMediaEvent_##Name;
#define VELMORA_MEDIA_EVENT_PARAM(Name, Param)                                                          \
  class IVelmoraMediaEvent_##Name : public CInherits1<IVelmoraEvent, CVIDTemplate<GID_IVelmoraEvent>> { \
   public:                                                                                               \
    virtual Param GetParam() = 0;                                                                        \
  };                                                                                                     \
  typedef Var<IVelmoraMediaEvent_##Name, CVIDTemplate<GID_IVelmoraMediaEvent_##Name>> VVelmoraMediaEvent_##Name;

VELMORA_MEDIA_EVENT(Reconnect)              // 426: the source lost its connection and reconnects
VELMORA_MEDIA_EVENT(BufferUnderflow)        // 427
VELMORA_MEDIA_EVENT(RemoveStream)           // 431
VELMORA_MEDIA_EVENT(PlaybackFinished)       // 432
VELMORA_MEDIA_EVENT(FileOpened)             // 435
VELMORA_MEDIA_EVENT(DelegateRenderer)       // 1150
VELMORA_MEDIA_EVENT(UpdateRenderer)         // 438
VELMORA_MEDIA_EVENT(UpdatePreviewItems)     // 440
VELMORA_MEDIA_EVENT(UpdateSeekBar)          // 439
VELMORA_MEDIA_EVENT(ConnectionClosed)       // 442
VELMORA_MEDIA_EVENT(Canceled)               // 443
VELMORA_MEDIA_EVENT(Ping)                   // 447
VELMORA_MEDIA_EVENT(SourceCreated)          // 545: the source stage opened its list
VELMORA_MEDIA_EVENT_PARAM(CantOpenFile, int)                                          // 441: the result code
VELMORA_MEDIA_EVENT_PARAM(LocationLoaded, VVelmoraContentLocation)                    // 445
VELMORA_MEDIA_EVENT_PARAM(LocationLoadedNC, VVelmoraContentLocation)                  // 1135
VELMORA_MEDIA_EVENT_PARAM(LocationLoadedPages, VVelmoraMobilePages)                   // 446
VELMORA_MEDIA_EVENT_PARAM(GetSublocationsLoaded, VSmartTArray<VVelmoraMobileBrowserItem>)  // 492
VELMORA_MEDIA_EVENT_PARAM(ThumbLoaded, VUString)                                      // 444
VELMORA_MEDIA_EVENT_PARAM(EndOfStreamNotif, VVelmoraMediaStream)                      // 433
VELMORA_MEDIA_EVENT_PARAM(EndOfStreamNotifDest, VVelmoraDestMedia)                    // 434
VELMORA_MEDIA_EVENT_PARAM(OpenURL, VSmartTArray<VUString>)                            // 436: a URL list
VELMORA_MEDIA_EVENT_PARAM(SetPlayState, EPlayState)                                   // 437
VELMORA_MEDIA_EVENT_PARAM(PlayerKeyDown, unsigned int)                                // 450: a key code
VELMORA_MEDIA_EVENT_PARAM(Buffered, bool)                                             // 428
VELMORA_MEDIA_EVENT_PARAM(DataLack, bool)                                             // 494
VELMORA_MEDIA_EVENT_PARAM(TotalDataLack, bool)                                        // 495
VELMORA_MEDIA_EVENT_PARAM(TryPlaylist, VVelmoraTryPlaylist)                           // 429
VELMORA_MEDIA_EVENT_PARAM(DVD, EDVDEvent)                                             // 448

#undef VELMORA_MEDIA_EVENT
#undef VELMORA_MEDIA_EVENT_PARAM

// 430: a command for the application: a command id and one object (or none).
class IVelmoraMediaEvent_OnID : public CInherits1<IVelmoraEvent, CVIDTemplate<GID_IVelmoraEvent>> {
 public:
  virtual unsigned int GetID() = 0;
  virtual VVelmoraObject GetParam() = 0;
};
typedef Var<IVelmoraMediaEvent_OnID, CVIDTemplate<GID_IVelmoraMediaEvent_OnID>> VVelmoraMediaEvent_OnID;

// 449: progress of a long operation: a number and a text.
class IVelmoraMediaEvent_Progress : public CInherits1<IVelmoraEvent, CVIDTemplate<GID_IVelmoraEvent>> {
 public:
  virtual unsigned int GetID() = 0;
  virtual VUString GetComment() = 0;
};
typedef Var<IVelmoraMediaEvent_Progress, CVIDTemplate<GID_IVelmoraMediaEvent_Progress>> VVelmoraMediaEvent_Progress;

class IVelmoraMediaEventFactory : public CInherits0 {
 public:
  virtual VVelmoraMediaEvent_Reconnect CreateEvent_Reconnect() = 0;
  virtual VVelmoraMediaEvent_BufferUnderflow CreateEvent_BufferUnderflow() = 0;
  virtual VVelmoraMediaEvent_RemoveStream CreateEvent_RemoveStream() = 0;
  virtual VVelmoraMediaEvent_PlaybackFinished CreateEvent_PlaybackFinished() = 0;
  virtual VVelmoraMediaEvent_FileOpened CreateEvent_FileOpened() = 0;
  virtual VVelmoraMediaEvent_DelegateRenderer CreateEvent_DelegateRenderer() = 0;
  virtual VVelmoraMediaEvent_UpdateRenderer CreateEvent_UpdateRenderer() = 0;
  virtual VVelmoraMediaEvent_UpdatePreviewItems CreateEvent_UpdatePreviewItems() = 0;
  virtual VVelmoraMediaEvent_UpdateSeekBar CreateEvent_UpdateSeekBar() = 0;
  virtual VVelmoraMediaEvent_CantOpenFile CreateEvent_CantOpenFile(int result) = 0;
  virtual VVelmoraMediaEvent_ConnectionClosed CreateEvent_ConnectionClosed() = 0;
  virtual VVelmoraMediaEvent_Canceled CreateEvent_Canceled() = 0;
  virtual VVelmoraMediaEvent_Ping CreateEvent_Ping() = 0;
  virtual VVelmoraMediaEvent_LocationLoaded CreateEvent_LocationLoaded(IVelmoraContentLocation* location) = 0;
  virtual VVelmoraMediaEvent_LocationLoadedNC CreateEvent_LocationLoadedNC(IVelmoraContentLocation* location) = 0;
  virtual VVelmoraMediaEvent_LocationLoadedPages CreateEvent_LocationLoadedPages(IVelmoraMobilePages* pages) = 0;
  virtual VVelmoraMediaEvent_GetSublocationsLoaded CreateEvent_GetSublocationsLoaded(ISmartArray* items) = 0;
  virtual VVelmoraMediaEvent_ThumbLoaded CreateEvent_ThumbLoaded(IUString* text) = 0;
  virtual VVelmoraMediaEvent_EndOfStreamNotif CreateEvent_EndOfStreamNotif(IVelmoraMediaStream* stream) = 0;
  virtual VVelmoraMediaEvent_EndOfStreamNotifDest CreateEvent_EndOfStreamNotifDest(IVelmoraDestMedia* dest) = 0;
  virtual VVelmoraMediaEvent_OpenURL CreateEvent_OpenURL(ISmartArray* urls) = 0;
  virtual VVelmoraMediaEvent_SetPlayState CreateEvent_SetPlayState(EPlayState state) = 0;
  virtual VVelmoraMediaEvent_PlayerKeyDown CreateEvent_PlayerKeyDown(unsigned int key) = 0;
  virtual VVelmoraMediaEvent_Buffered CreateEvent_Buffered(bool buffered) = 0;
  virtual VVelmoraMediaEvent_DataLack CreateEvent_DataLack(bool lack) = 0;
  virtual VVelmoraMediaEvent_TotalDataLack CreateEvent_TotalDataLack(bool lack) = 0;
  virtual VVelmoraMediaEvent_TryPlaylist CreateEvent_TryPlaylist(IVelmoraTryPlaylist* playlist) = 0;
  virtual VVelmoraMediaEvent_OnID CreateEvent_OnID(unsigned int id, IVelmoraObject* value) = 0;
  virtual VVelmoraMediaEvent_DVD CreateEvent_DVD(EDVDEvent event) = 0;
  virtual VVelmoraMediaEvent_Progress CreateEvent_Progress(unsigned int number, IUString* text) = 0;
  virtual VVelmoraMediaEvent_SourceCreated CreateEvent_SourceCreated() = 0;
};
typedef Var<IVelmoraMediaEventFactory, CVIDTemplate<GID_IVelmoraMediaEventFactory>> VVelmoraMediaEventFactory;
