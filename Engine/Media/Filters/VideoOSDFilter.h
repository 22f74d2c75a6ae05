// CVideoOSDFilter: the video stage (IVelmoraTransformVideoFilter, 464) that hosts one
// on-screen display filter and forwards the stage protocol to it or around it. It
// chooses, from the renderer's capabilities, between the accelerated filter (653,
// MediaOSDFilterAccelerator.h: the accelerator composes the display; pictures pass by to
// the downstream stage untouched) and the software filter (603, VelmoraOSDFilter.h: drawn
// into the pictures), and can switch while playing. After a switch the new filter is
// connected to the stored downstream with the stored media type, so pictures keep
// flowing (to the accelerated side the downstream is given the type again before the next
// picture).
//
// CComplexOSDFilter (IVelmoraComplexOSDFilter, 1155) adds what a skinned display needs:
// it follows the hosted filter's visible rectangle, tells the event receiver when it
// changes (an update-renderer event), holds pictures back from a change of it until the
// display was laid out again (UpdateRects, or an action that runs CheckResize),
// re-chooses its filter when bit 0x4 or 0x20 of the renderer's caps changes, and maps
// pointer actions in accelerated mode. Its hooks (OnActionInt, OnResizeInt,
// UpdateRectsInt, HidePanelsInt, OSDNewSegment, OSDEndOfStream) are filled by the skinned
// host (MobileOSDFilter.h).
//
// Facets: 464 with its chain, 372 (OnAction), 422 (IsMediaUnitUsed: 1 in accelerated
// mode, else the filter's IsOSD, -1 without filter), 270 (buffers of the downstream side)
// and 487 (IsUpdateNeeded: the hosted filter's); the complex host adds 1155 and 314
// (the hosted filter's module name).
//
// Locking: the object's recursive mutex guards the host's fields; the hosted filter and
// the downstream are called with counted references and the mutex let go, so a
// downstream that blocks (a full picture queue whose worker asks IsHWMode) cannot stall
// the host. The complex host's layout lock (recursive) runs resize and action handling;
// the rectangles have a small lock of their own, never held while calling out. Order:
// layout lock, object mutex, hosted filter. Pictures arrive on the media thread; layout,
// actions and capability changes come from the application side.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraOSD.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/API/IVelmoraVideoFilters.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
inline constexpr uint32_t kOSDHostCapsBit2 = 0x4;   // renderer caps the hosts switch on
inline constexpr uint32_t kOSDHostCapsBit5 = 0x20;
inline constexpr int kOSDCanShow = 0x1;              // accelerated filter caps: can show layers
inline constexpr int kOSDNeedsNoCapsBit2 = 0x2;      // ... only with a renderer without bit 0x4
inline constexpr int kOSDNeedsCapsBit2 = 0x4;        // ... only with a renderer with bit 0x4
inline constexpr uint32_t kOSDProbeFlags = 17;       // IsUpdateNeeded's empty sample to the hook
}  // namespace velmora

class CVideoOSDFilter
    : public CImplements5<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>,
                          IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>,
                          IVelmoraMediaUnitUsedInfo, CVIDTemplate<GID_IVelmoraMediaUnitUsedInfo>,
                          IVelmoraDestMediaDirect, CVIDTemplate<GID_IVelmoraDestMediaDirect>,
                          IVelmoraMediaDestUpdateInfo, CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>, CVelmoraObject> {
 public:
  CVideoOSDFilter();
  ~CVideoOSDFilter() override;

  IVelmoraObject* QueryInterfaceID(unsigned int id) override;

  // ---- the stage ----
  int SetMediaType(IVelmoraMediaType* type) override;
  // No downstream: 0, the picture is dropped.
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int SetMuteMode(bool mute) override;
  bool GetMuteMode() override;
  int IsUpdateNeeded() override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int IsMediaUnitUsed() override;
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) override;
  int GetBufferInfo(int* freeSamples, int* freeBytes) override;
  int OnAction(SPoint point, SInterAction action) override;
  int SetDistortion(fixpoint<16> distortion);

  // The hosted filter (null while none).
  VVelmoraOSDFilter GetOSDFilter();
  bool HardwareMode() const { return m_hw.load(); }

 protected:
  // ---- hooks ----
  // 0 drops the picture; the base passes every one.
  virtual int OSDSendSample(void* data, int size, int64_t time, uint32_t flags);
  virtual int OSDNewSegment() { return 0; }
  virtual int OSDSetMediaType(IVelmoraMediaType*) { return 0; }
  virtual void OSDEndOfStream() {}

  // Chooses the hosted filter for the renderer's caps (see the header comment); under the
  // mutex.
  void InitFilter(const SVideoRendererCAPS& caps);
  void UninitFilter();

  VVelmoraTransformVideoFilter m_transform;
  VVelmoraOSDFilter m_filter;
  VVelmoraDestMediaDirect m_direct;
  Var<IVelmoraMediaDestUpdateInfo, CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>> m_updateInfo;
  VVelmoraDestMedia m_bypass;
  VVelmoraDestMedia m_downstream;
  bool m_mute = false;
  bool m_reconnect = false;
  std::atomic<bool> m_hw{false};
  VVelmoraMediaType m_type;
};

class CComplexOSDFilter
    : public CExtends2<CVideoOSDFilter, IVelmoraComplexOSDFilter, CVIDTemplate<GID_IVelmoraComplexOSDFilter>,
                       IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>> {
 public:
  CComplexOSDFilter();
  ~CComplexOSDFilter() override;

  // ---- IVelmoraComplexOSDFilter ----
  int DisplayChanged() override;
  // The hosted filter's Init; null also clears the file-opened flag and hides the panels.
  // A failing Init leaves the stored record and rectangle as they were.
  int Init(SVideoRendererHWNDInit* init) override;
  int OnHolded(bool held) override;
  int IsHWMode() override { return HardwareMode() ? 1 : 0; }
  int NotifyCaps(const SVideoRendererCAPS& caps) override;
  int NotifyDistortion(fixpoint<16> distortion) override;
  int UpdateRects() override;
  int IsOSD() override;
  int SetEventCallback(IVelmoraEventReceiver* receiver) override;
  int FileOpened() override;
  int GetActivitySilenceState() override;
  int OnActionHW(SPoint point, SInterAction action) override;

  VUString GetComments() override;

  // Lays the display out when the visible rectangle differs from the applied one.
  void CheckResize();
  SRect GetAppliedRect();
  SRect GetVisibleRectangle();

 protected:
  int OSDSendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int OSDNewSegment() override { return 1; }
  int OSDSetMediaType(IVelmoraMediaType* type) override;
  void OSDEndOfStream() override;

  virtual int OnActionInt(SPoint, SInterAction) { return 0; }
  virtual void OnResizeInt() {}
  virtual void UpdateRectsInt() {}
  virtual void HidePanelsInt(bool) {}

  // Reads the hosted filter's visible rectangle; a change is stored and told.
  void ReadRect();
  // The applied rectangle becomes (0, 0, 0, 0).
  void ClearApplied();
  bool IsFileOpened() const { return m_fileOpened.load(); }

  std::recursive_mutex m_layout;

 private:
  bool m_bit2 = false;
  bool m_bit5 = false;
  bool m_held = false;
  std::optional<SVideoRendererHWNDInit> m_record;
  VVelmoraMediaEvent_UpdateRenderer m_updateEvent;
  VVelmoraEventReceiver m_receiver;
  std::mutex m_rectLock;
  SRect m_applied;
  SRect m_visible;
  std::atomic<bool> m_fileOpened{false};
};
