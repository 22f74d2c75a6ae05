// CMediaEventFactory (module "MediaEventFactory", id 425, shared: one instance for the
// application) and the event classes it makes (Engine/API/IVelmoraMediaEvents.h).
//
//   CEventTemplateKernel<I, G>   the part of every kind: event id G, the sign, and
//                                QueryInterfaceID for 1, 256 and G only
//   CEventTemplate<I, G>         a kind without payload
//   CComplexEventTemplate<I, G, P>  a kind with one payload of type P (GetParam)
//   COnProgress, COnIDEvent      the two kinds with a number beside their payload
//
// Events are immutable and need no lock; the factory's state (the thirteen shared events
// of the kinds without payload) is written only by its constructor.
#pragma once

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Common/VelmoraImplements.h"

// Holds what does not depend on the payload. ChangeSign is left to the derived classes, because
// only they know what must be copied into the new event.
template <class I, const uint32_t& G>
class CEventTemplateKernel : public CImplements1<I, CVIDTemplate<G>, CSimpleVelmoraObject> {
 public:
  // The sign may be null; every event from the factory starts that way.
  explicit CEventTemplateKernel(IVelmoraObject* sign) : m_sign(sign) {}
  // The interface id doubles as the event id, so an event's kind and the interface to query for it
  // are the same number.
  unsigned int GetEventID() override { return G; }
  VVelmoraObject GetSign() override { return m_sign; }

 private:
  // Set only by the constructor. A different sign means a new event made by ChangeSign, never a
  // write to this field.
  VVelmoraObject m_sign;
};

// Adds only ChangeSign to the kernel, as there is no payload to carry over.
template <class I, const uint32_t& G>
class CEventTemplate : public CEventTemplateKernel<I, G> {
 public:
  explicit CEventTemplate(IVelmoraObject* sign) : CEventTemplateKernel<I, G>(sign) {}
  // Returns a new object of the same kind and leaves this one alone. That matters because the
  // factory gives one such object to all callers, and changing it in place would alter the event
  // for everybody.
  VVelmoraEvent ChangeSign(IVelmoraObject* sign) override { return VVelmoraEvent(VelmoraNew<CEventTemplate>(sign)); }
};

// P must be copyable: the value is copied in by the constructor, out by GetParam, and once more by
// ChangeSign.
template <class I, const uint32_t& G, class P>
class CComplexEventTemplate : public CEventTemplateKernel<I, G> {
 public:
  CComplexEventTemplate(const P& payload, IVelmoraObject* sign) : CEventTemplateKernel<I, G>(sign), m_payload(payload) {}
  // Returned by value. For a pointer-like P the copy refers to the same object, so the event fixes
  // which object it carries but not that object's contents.
  P GetParam() override { return m_payload; }
  // The payload goes along unchanged: a CantOpenFile event with result -1 still gives -1 under its
  // new sign.
  VVelmoraEvent ChangeSign(IVelmoraObject* sign) override {
    return VVelmoraEvent(VelmoraNew<CComplexEventTemplate>(m_payload, sign));
  }

 private:
  const P m_payload;
};

// Carries a number and a text. GetID returns the number, while the inherited GetEventID returns
// the kind, the same for all progress events.
class COnProgress : public CEventTemplateKernel<IVelmoraMediaEvent_Progress, GID_IVelmoraMediaEvent_Progress> {
 public:
  COnProgress(unsigned int number, IUString* text, IVelmoraObject* sign)
      : CEventTemplateKernel(sign), m_number(number), m_text(text) {}
  unsigned int GetID() override { return m_number; }
  VUString GetComment() override { return m_text; }
  // Both values must be passed on here; a field added to this class has to be added to this call
  // too, or it is lost when the sign changes.
  VVelmoraEvent ChangeSign(IVelmoraObject* sign) override {
    return VVelmoraEvent(VelmoraNew<COnProgress>(m_number, m_text, sign));
  }

 private:
  // Constant, as is the text below, so one event can be read from several places without either
  // value changing.
  const unsigned int m_number;
  const VUString m_text;
};

// A general event told apart by a number the caller chooses. Receivers need both tests: GetEventID
// for the kind, then GetID for the caller's number.
class COnIDEvent : public CEventTemplateKernel<IVelmoraMediaEvent_OnID, GID_IVelmoraMediaEvent_OnID> {
 public:
  COnIDEvent(unsigned int id, IVelmoraObject* value, IVelmoraObject* sign)
      : CEventTemplateKernel(sign), m_id(id), m_value(value) {}
  unsigned int GetID() override { return m_id; }
  // The value is kept apart from the sign, though both are plain objects: this one belongs to the
  // message and survives ChangeSign, whereas the sign is replaced.
  VVelmoraObject GetParam() override { return m_value; }
  VVelmoraEvent ChangeSign(IVelmoraObject* sign) override {
    return VVelmoraEvent(VelmoraNew<COnIDEvent>(m_id, m_value, sign));
  }

 private:
  const unsigned int m_id;
  const VVelmoraObject m_value;
};

// The getters defined inline return ready events and build nothing; the methods that take
// arguments are defined in the source file and build a new event per call.
class CMediaEventFactory
    : public CImplements2<IVelmoraMediaEventFactory, CVIDTemplate<GID_IVelmoraMediaEventFactory>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CSimpleVelmoraObject> {
 public:
  CMediaEventFactory();
  ~CMediaEventFactory() override;

  // Each call returns another reference to the same event, so two requests cannot be told apart by
  // object. A caller that needs its own sign uses ChangeSign on the result.
  VVelmoraMediaEvent_Reconnect CreateEvent_Reconnect() override { return m_reconnect; }
  VVelmoraMediaEvent_BufferUnderflow CreateEvent_BufferUnderflow() override { return m_bufferUnderflow; }
  VVelmoraMediaEvent_RemoveStream CreateEvent_RemoveStream() override { return m_removeStream; }
  VVelmoraMediaEvent_PlaybackFinished CreateEvent_PlaybackFinished() override { return m_playbackFinished; }
  VVelmoraMediaEvent_FileOpened CreateEvent_FileOpened() override { return m_fileOpened; }
  VVelmoraMediaEvent_DelegateRenderer CreateEvent_DelegateRenderer() override { return m_delegateRenderer; }
  VVelmoraMediaEvent_UpdateRenderer CreateEvent_UpdateRenderer() override { return m_updateRenderer; }
  VVelmoraMediaEvent_UpdatePreviewItems CreateEvent_UpdatePreviewItems() override { return m_updatePreviewItems; }
  VVelmoraMediaEvent_UpdateSeekBar CreateEvent_UpdateSeekBar() override { return m_updateSeekBar; }
  VVelmoraMediaEvent_CantOpenFile CreateEvent_CantOpenFile(int result) override;
  VVelmoraMediaEvent_ConnectionClosed CreateEvent_ConnectionClosed() override { return m_connectionClosed; }
  VVelmoraMediaEvent_Canceled CreateEvent_Canceled() override { return m_canceled; }
  VVelmoraMediaEvent_Ping CreateEvent_Ping() override { return m_ping; }
  VVelmoraMediaEvent_LocationLoaded CreateEvent_LocationLoaded(IVelmoraContentLocation* location) override;
  VVelmoraMediaEvent_LocationLoadedNC CreateEvent_LocationLoadedNC(IVelmoraContentLocation* location) override;
  VVelmoraMediaEvent_LocationLoadedPages CreateEvent_LocationLoadedPages(IVelmoraMobilePages* pages) override;
  VVelmoraMediaEvent_GetSublocationsLoaded CreateEvent_GetSublocationsLoaded(ISmartArray* items) override;
  VVelmoraMediaEvent_ThumbLoaded CreateEvent_ThumbLoaded(IUString* text) override;
  VVelmoraMediaEvent_EndOfStreamNotif CreateEvent_EndOfStreamNotif(IVelmoraMediaStream* stream) override;
  VVelmoraMediaEvent_EndOfStreamNotifDest CreateEvent_EndOfStreamNotifDest(IVelmoraDestMedia* dest) override;
  VVelmoraMediaEvent_OpenURL CreateEvent_OpenURL(ISmartArray* urls) override;
  VVelmoraMediaEvent_SetPlayState CreateEvent_SetPlayState(EPlayState state) override;
  VVelmoraMediaEvent_PlayerKeyDown CreateEvent_PlayerKeyDown(unsigned int key) override;
  VVelmoraMediaEvent_Buffered CreateEvent_Buffered(bool buffered) override;
  VVelmoraMediaEvent_DataLack CreateEvent_DataLack(bool lack) override;
  VVelmoraMediaEvent_TotalDataLack CreateEvent_TotalDataLack(bool lack) override;
  VVelmoraMediaEvent_TryPlaylist CreateEvent_TryPlaylist(IVelmoraTryPlaylist* playlist) override;
  VVelmoraMediaEvent_OnID CreateEvent_OnID(unsigned int id, IVelmoraObject* value) override;
  VVelmoraMediaEvent_DVD CreateEvent_DVD(EDVDEvent event) override;
  VVelmoraMediaEvent_Progress CreateEvent_Progress(unsigned int number, IUString* text) override;
  VVelmoraMediaEvent_SourceCreated CreateEvent_SourceCreated() override { return m_sourceCreated; }

  const char* GetModuleName() override { return "MediaEventFactory"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaEventFactory; }
  // Tells the module system to keep one instance, which is what makes the events below common to
  // the whole application.
  int GetModuleHeaping() override { return 1; }

 private:
  // The shared events of the kinds without payload, made in this order.
  VVelmoraMediaEvent_Reconnect m_reconnect;
  VVelmoraMediaEvent_RemoveStream m_removeStream;
  VVelmoraMediaEvent_PlaybackFinished m_playbackFinished;
  VVelmoraMediaEvent_FileOpened m_fileOpened;
  VVelmoraMediaEvent_SourceCreated m_sourceCreated;
  VVelmoraMediaEvent_UpdateRenderer m_updateRenderer;
  VVelmoraMediaEvent_BufferUnderflow m_bufferUnderflow;
  VVelmoraMediaEvent_UpdateSeekBar m_updateSeekBar;
  VVelmoraMediaEvent_ConnectionClosed m_connectionClosed;
  VVelmoraMediaEvent_Canceled m_canceled;
  VVelmoraMediaEvent_Ping m_ping;
  VVelmoraMediaEvent_UpdatePreviewItems m_updatePreviewItems;
  VVelmoraMediaEvent_DelegateRenderer m_delegateRenderer;
};
