// CMobilePreviewItem: one channel preview (IVelmoraMobilePreviewItem, 676), made by the
// preview manager (MobilePreviewManager.h) over its repaint queue.
//
// Start builds a chain of its own: source stage (360) → decoding stage (336, decoding
// mode 1 with light decoding, else 0) → playback stage (481, no black pictures) →
// rendering stage (322) forced onto a CMobilePreviewRenderer. Internet URLs get the
// query parameter "preview" = "on" (and "bframes" = "off" with light decoding); other
// URLs are opened as given. A thread "MobilePreviewItem Opener" opens the URL and sets
// rendering stage, source and playback stage playing.
//
// Reopening: when opening fails, or the source reports PlaybackFinished (432),
// CantOpenFile (441) or ConnectionClosed (442) for the URL it plays, the URL is opened
// again after a delay: 2 s, doubling after each further failure up to 60 s; a published
// picture starts the doubling again from 2 s. Events of an earlier opening (their sign is
// not the current one) are ignored. Nothing is reopened after PreStop or Stop.
//
// UpdatePicture (the manager, main thread): the renderer's newest picture, when there is
// one, is set as the property on the bank (SetProperty(null, name, picture)).
// PreStop: forgets the URLs, cancels an opening in progress and sets source, playback
// and rendering stage closing (6). Stop: as PreStop, ends the opener thread, sets the
// three stages closing and then stopped, detaches and releases the chain and clears the
// renderer (which breaks the cycle item → renderer → item). Stop on an item that never
// started only clears running. The destructor stops.
//
// Locking: the item's recursive mutex guards URLs, delays, sign and the fields; calls into
// the chain, the renderer and the property bank are made after letting it go. Threads
// meeting here: the opener, the source's event threads (SendEvent), the main thread
// (Start, Stop, UpdatePicture) and the decoding thread (through the renderer).
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/API/IVelmoraMediaPlayback.h"
#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/IVelmoraMobilePreview.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Playback/MobilePreviewInvalids.h"
#include "Engine/Media/Playback/MobilePreviewRenderer.h"

class CMobilePreviewItem
    : public CImplements3<IVelmoraMobilePreviewItem, CVIDTemplate<GID_IVelmoraMobilePreviewItem>,
                          IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, IVelmoraPingable,
                          CVIDTemplate<GID_IVelmoraPingable>, CVelmoraObject>,
      public IVelmoraSimpleThreadCallback {
 public:
  static constexpr int kFirstRetryMs = 2000;
  static constexpr int kMaxRetryMs = 60000;

  explicit CMobilePreviewItem(CMobilePreviewInvalids* queue);
  ~CMobilePreviewItem() override;

  int SetItemInfo(IVelmoraMobilePreviewItemInfo* info) override;
  int Start(IUString* url, IVelmoraMobileGlyph* glyph, IUString* property, IVelmoraMobilePropertyBank* bank,
            bool lightDecoding) override;
  int Stop() override;
  int PreStop() override;
  bool IsRunning() override;

  int SendEvent(IVelmoraEvent* e) override;
  int Ping() override;
  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

  // Publishes the renderer's newest picture (the preview manager, main thread).
  void UpdatePicture();
  // The delays of reopening (tests shorten them); from the next failure on.
  void SetRetryDelays(int firstMs, int maxMs);

 private:
  // The URL the source is given: internet URLs with the preview parameters.
  static VUString PreviewURL(IUString* url, bool lightDecoding);
  // The URL goes back to waiting with the next delay (mutex held).
  void Requeue();

  VVelmoraMobilePropertyBank m_bank;
  VUString m_property;
  VMobilePreviewInvalids m_queue;
  VMobilePreviewRenderer m_renderer;
  VVelmoraMediaTransSourceURLManager m_source;
  VVelmoraMediaTransDecoder m_decoder;
  VVelmoraMediaTransPlayback m_playback;
  VVelmoraRenderingManager m_rendering;
  VVelmoraMobilePreviewItemInfo m_info;
  bool m_running = false;
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> m_thread;
  VUString m_pendingURL;
  VUString m_currentURL;
  int m_retryDelay = 0;       // ms to wait before the next opening
  int m_nextRetry = kFirstRetryMs;  // the delay after the next failure
  int m_firstRetry = kFirstRetryMs;
  int m_maxRetry = kMaxRetryMs;
  VVelmoraObject m_sign;      // carried by the events of the current opening
};
