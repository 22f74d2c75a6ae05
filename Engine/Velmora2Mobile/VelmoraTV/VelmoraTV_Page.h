// CVelmoraTV_Page: the base of every page of the TV application (main, list, matrix,
// video on demand, playback, dialogs). The application makes its pages once the skin has
// loaded, activates one at a time and offers each command, property, event, key and
// paint to the current page first. A page reaches back only through CVelmoraTV_Common.
//
// A page answers only IVelmoraObject and the empty interface: it is never found by id;
// the application holds its pages by their concrete classes.
//
// Answers: 0 means "handled", 1 "not mine, go on" (the application then does its own
// handling). The defaults below are those of a page that overrides nothing.
//
// Default-button names (OnID's last out-argument, AutoButton's and ShowPanelFirst's
// first) are compared by address, not by text: a page must hand out the same static
// literal on press and on release, or the release never finds its press.
//
// Lifetime: the page holds the application (SetCommon); the application's Stop calls
// Destroy and then SetCommon(null), which breaks that cycle. Main thread only, except
// GetStatistics, which takes the page's lock (the statistics report may ask from event
// delivery).
#pragma once

#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMobileFocus.h"
#include "Engine/API/IVelmoraMobilePreview.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/API/IVelmoraMobileSkinTranslator.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Channels.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Common.h"

class CVelmoraTV_Page
    : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CVelmoraObject> {
 public:
  CVelmoraTV_Page();
  ~CVelmoraTV_Page() override;

  // The page becomes current / stops being current.
  virtual int Activate() = 0;
  virtual int Deactivate() = 0;
  // Binds the page to the loaded skin and the window's root control.
  virtual int Load(IVelmoraMobileSkin* skin, IVelmoraMobileStyle* root) = 0;
  // Whether the held default button may repeat: 1.
  virtual int AutoButton(const char16_t* button, bool down);
  // 0 when the page consumed the id. It may name a default button (a static literal), the
  // property to set and whether a click or a release goes with it.
  virtual int OnID(unsigned int id, PVelmoraObject value, VUString& property, bool down, bool& click, bool& release,
                   const char16_t*& button) = 0;
  // 1 when the page did not consume the property.
  virtual int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) = 0;
  // "main", "list", "matrix", ...: stored as the page to start on.
  virtual const char16_t* GetPageName() = 0;
  virtual int SetCommon(CVelmoraTV_Common* common);
  virtual int SetChannels(CVelmoraTV_Channels* channels);
  virtual int SetFullscreen(bool fullscreen);
  virtual int SetTranslator(IVelmoraMobileSkinTranslator* translator);
  // Ignored by the base. 0.
  virtual int SetPreviewManager(IVelmoraMobilePreviewManager* manager);
  // 1: not consumed.
  virtual int SendEvent(IVelmoraEvent* e);
  // 0: the panel is not shown first.
  virtual int ShowPanelFirst(const char16_t* button, bool down);
  // A rotated page maps the arrow ids; the base answers the id unchanged.
  virtual unsigned int CorrectRotation(unsigned int id);
  // The page's command for an arrow (147 left, 148 right, 149 up, 150 down, after
  // CorrectRotation) that no focus took; the base answers 153 to 156 in that order.
  virtual unsigned int ArrowCommand(unsigned int id);
  virtual int UpdateRects();
  // The part of the dirty rectangle kept free of the window's software paint (the video
  // area); none for the base.
  virtual SRect GetExcludeRect(const SRect& dirty);
  virtual void UpdatePosition();
  // Null for the base (taken under the page's lock).
  virtual VUString GetStatistics();
  // Called at shut-down before the references are dropped.
  virtual void Destroy();
  // The controls that receive focus keys first and second; none for the base.
  virtual IVelmoraMediaInteractivity* GetInteractivity();
  virtual IVelmoraMediaInteractivity* GetInteractivity2();
  // After every pointer action but hover.
  virtual void AnyUserAction();
  // A lost channel's reopen that the page left its own list and preview to
  // (CVelmoraTV_Common::ReopenPending) ended without the channel opening: the page does
  // that work now. Nothing for the base.
  virtual void ReopenEnded();
  // 1: the pointer is shown over the page.
  virtual int IsCursor();
  virtual SRect GetVideoWindowPosition();
  // Pages that post to the main thread keep the dispatcher; the base ignores it. 0.
  virtual int SetEventDispatcher(IVelmoraEventReceiver* dispatcher);
  // The main page hosts the video-on-demand page; the base ignores it. 0.
  virtual int SetVOD(CVelmoraTV_Page* vod);
  // The catalog base the hosted video-on-demand page starts from; the base ignores it. 0.
  virtual int SetBase(IUString* base);

  // Gives the focus container's cursor to its member (a page opens with the cursor on
  // its list, not on its own page button); false when either is missing or the member
  // is not the container's.
  static bool FocusOn(IVelmoraMobileGlyph* container, IVelmoraObject* member);

  // "channels.state": "channels-some" while the page lists channels, "channels-none"
  // while it lists none (no service, no list yet, none playable): the skin's key lines
  // then offer no channel keys.
  void ShowChannels(bool some);

  CVelmoraTV_Common* GetCommon() const { return m_pCommon.get(); }
  CVelmoraTV_Channels* GetChannels() const { return m_pChannels.get(); }
  IVelmoraMobileSkinTranslator* GetTranslator() const { return m_pTranslator.get(); }
  bool IsFullscreen() const { return m_bFullscreen; }

 protected:
  Var<CVelmoraTV_Common> m_pCommon;
  Var<CVelmoraTV_Channels> m_pChannels;
  VVelmoraMobileSkinTranslator m_pTranslator;
  bool m_bFullscreen = false;
};
