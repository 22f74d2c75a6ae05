/*
 * Builds the event objects of the media framework, each starting with a null sign. Kinds without
 * payload are made once, in the constructor, and the same object is handed out on every request.
 * Kinds with a payload get a new object per call, since each carries its own value. Two templates
 * do the work and two macros spell out their arguments from the short event name; only the two
 * events with a number beside their payload are built directly.
 */
#include "Engine/Media/Core/MediaEventFactory.h"

namespace {

template <class I, const uint32_t& G>
Var<I, CVIDTemplate<G>> Shared() {
  return Var<I, CVIDTemplate<G>>(VelmoraNew<CEventTemplate<I, G>>(nullptr));
}

// P is named by the caller and not deduced from the argument, so a raw interface pointer is
// converted to its holder type before it is stored in the event.
template <class I, const uint32_t& G, class P>
Var<I, CVIDTemplate<G>> WithPayload(const P& payload) {
  return Var<I, CVIDTemplate<G>>(VelmoraNew<CComplexEventTemplate<I, G, P>>(payload, nullptr));
}

}  // namespace

// The name is pasted into both the interface and its id: Ping becomes
// Shared<IVelmoraMediaEvent_Ping, GID_IVelmoraMediaEvent_Ping>(). A new kind must therefore define
// both under the same suffix.
#define VELMORA_SHARED(Name) Shared<IVelmoraMediaEvent_##Name, GID_IVelmoraMediaEvent_##Name>()
// P is a single macro argument, so a type with a comma between its template arguments would be
// split and needs an alias first.
#define VELMORA_WITH(Name, P, value) WithPayload<IVelmoraMediaEvent_##Name, GID_IVelmoraMediaEvent_##Name, P>(value)

// Members are initialised in the order the header declares them, whatever the order of this list,
// so keep the two alike.
CMediaEventFactory::CMediaEventFactory()
    : m_reconnect(VELMORA_SHARED(Reconnect)),
      m_removeStream(VELMORA_SHARED(RemoveStream)),
      m_playbackFinished(VELMORA_SHARED(PlaybackFinished)),
      m_fileOpened(VELMORA_SHARED(FileOpened)),
      m_sourceCreated(VELMORA_SHARED(SourceCreated)),
      m_updateRenderer(VELMORA_SHARED(UpdateRenderer)),
      m_bufferUnderflow(VELMORA_SHARED(BufferUnderflow)),
      m_updateSeekBar(VELMORA_SHARED(UpdateSeekBar)),
      m_connectionClosed(VELMORA_SHARED(ConnectionClosed)),
      m_canceled(VELMORA_SHARED(Canceled)),
      m_ping(VELMORA_SHARED(Ping)),
      m_updatePreviewItems(VELMORA_SHARED(UpdatePreviewItems)),
      m_delegateRenderer(VELMORA_SHARED(DelegateRenderer)) {}

CMediaEventFactory::~CMediaEventFactory() = default;

VVelmoraMediaEvent_CantOpenFile CMediaEventFactory::CreateEvent_CantOpenFile(int result) {
  return VELMORA_WITH(CantOpenFile, int, result);
}

// The raw pointer becomes a VVelmoraContentLocation held by the event, so the location stays
// referenced for as long as the event lives.
VVelmoraMediaEvent_LocationLoaded CMediaEventFactory::CreateEvent_LocationLoaded(IVelmoraContentLocation* location) {
  return VELMORA_WITH(LocationLoaded, VVelmoraContentLocation, location);
}

VVelmoraMediaEvent_LocationLoadedNC CMediaEventFactory::CreateEvent_LocationLoadedNC(
    IVelmoraContentLocation* location) {
  return VELMORA_WITH(LocationLoadedNC, VVelmoraContentLocation, location);
}

VVelmoraMediaEvent_LocationLoadedPages CMediaEventFactory::CreateEvent_LocationLoadedPages(IVelmoraMobilePages* pages) {
  return VELMORA_WITH(LocationLoadedPages, VVelmoraMobilePages, pages);
}

// The caller's untyped array is put into a typed holder; this method checks none of its elements.
VVelmoraMediaEvent_GetSublocationsLoaded CMediaEventFactory::CreateEvent_GetSublocationsLoaded(ISmartArray* items) {
  return VELMORA_WITH(GetSublocationsLoaded, VSmartTArray<VVelmoraMobileBrowserItem>, items);
}

VVelmoraMediaEvent_ThumbLoaded CMediaEventFactory::CreateEvent_ThumbLoaded(IUString* text) {
  return VELMORA_WITH(ThumbLoaded, VUString, text);
}

VVelmoraMediaEvent_EndOfStreamNotif CMediaEventFactory::CreateEvent_EndOfStreamNotif(IVelmoraMediaStream* stream) {
  return VELMORA_WITH(EndOfStreamNotif, VVelmoraMediaStream, stream);
}

VVelmoraMediaEvent_EndOfStreamNotifDest CMediaEventFactory::CreateEvent_EndOfStreamNotifDest(IVelmoraDestMedia* dest) {
  return VELMORA_WITH(EndOfStreamNotifDest, VVelmoraDestMedia, dest);
}

VVelmoraMediaEvent_OpenURL CMediaEventFactory::CreateEvent_OpenURL(ISmartArray* urls) {
  return VELMORA_WITH(OpenURL, VSmartTArray<VUString>, urls);
}

VVelmoraMediaEvent_SetPlayState CMediaEventFactory::CreateEvent_SetPlayState(EPlayState state) {
  return VELMORA_WITH(SetPlayState, EPlayState, state);
}

VVelmoraMediaEvent_PlayerKeyDown CMediaEventFactory::CreateEvent_PlayerKeyDown(unsigned int key) {
  return VELMORA_WITH(PlayerKeyDown, unsigned int, key);
}

// One kind reports both directions, true and false, so the receiver must read the value and not
// just the event id. The same goes for the two data-lack events below.
VVelmoraMediaEvent_Buffered CMediaEventFactory::CreateEvent_Buffered(bool buffered) {
  return VELMORA_WITH(Buffered, bool, buffered);
}

VVelmoraMediaEvent_DataLack CMediaEventFactory::CreateEvent_DataLack(bool lack) {
  return VELMORA_WITH(DataLack, bool, lack);
}

VVelmoraMediaEvent_TotalDataLack CMediaEventFactory::CreateEvent_TotalDataLack(bool lack) {
  return VELMORA_WITH(TotalDataLack, bool, lack);
}

VVelmoraMediaEvent_TryPlaylist CMediaEventFactory::CreateEvent_TryPlaylist(IVelmoraTryPlaylist* playlist) {
  return VELMORA_WITH(TryPlaylist, VVelmoraTryPlaylist, playlist);
}

// An id and an object are two values, one more than the payload template carries, hence a class of
// its own. The last argument is the null sign.
VVelmoraMediaEvent_OnID CMediaEventFactory::CreateEvent_OnID(unsigned int id, IVelmoraObject* value) {
  return VVelmoraMediaEvent_OnID(VelmoraNew<COnIDEvent>(id, value, nullptr));
}

VVelmoraMediaEvent_DVD CMediaEventFactory::CreateEvent_DVD(EDVDEvent event) {
  return VELMORA_WITH(DVD, EDVDEvent, event);
}

// Built directly for the same reason: it carries a number and a text.
VVelmoraMediaEvent_Progress CMediaEventFactory::CreateEvent_Progress(unsigned int number, IUString* text) {
  return VVelmoraMediaEvent_Progress(VelmoraNew<COnProgress>(number, text, nullptr));
}
