// CMediaSmartResizer (module "MediaSmartResizer", IVelmoraMediaSmartResizer 537, also the
// VGA decider 416 and a quality resource 622): decides where in the video chain a picture
// is scaled, from the renderer's initialisation record. It owns three stages
// (CMediaSmartResizerFilter, module "MediaSmartResizerFilter", 464 and 541), chained for
// initialisation: first (kind 0) -> last (kind 1) -> rotator (kind 2) -> the renderer's
// own initialisation (SetSyncInit).
//
// A stage takes a record in Init and works at the next type or picture (Update): the
// record's destination rectangle is fitted to the picture's aspect, the visible part of
// the picture and its on-screen size (L x G) are worked out, and the scenario decides:
//   0     never scale
//   1, 6+ scale whenever the size differs
//   2     on a target of at least 480 x 240 keep pictures of at least 208 x 156, else
//         aim at half or three quarters of the target; on smaller targets scale only in
//         slow-init mode, without a visible display, for pictures over twice the target's
//         area, for quality pictures (0x20) or with the quality switch
//   3     pictures narrower than 640 are raised to 640 wide (and to 240 high at least)
//   4, 5  the same with 320
// The first stage scales only down (or to the same area), the last only up; sizes are
// rounded down to even. The rotator stage turns by (rotation - renderer rotation) with
// the module "VelmoraVideoRotatorYV12" when one exists; none is registered, so the
// rotation reaches the renderer in the record.
//
// Resizers (578) are made on first need: a fast one and a quality one, chosen by the
// quality switch or a picture's 0x20 flag. IsVGA(w, h): w >= 480 and h >= 240.
//
// Locking: each stage's object mutex covers Init, the update, the type and the pictures;
// the record goes on to the next stage (or the renderer) under it.
#pragma once

#include "Engine/API/IVelmoraDirectScreenAccessState.h"
#include "Engine/API/IVelmoraMobileOSD.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VideoTransAllocFilter.h"

namespace velmora {
enum ESmartResizerKind { kSmartResizerFirst = 0, kSmartResizerLast = 1, kSmartResizerRotator = 2 };
inline constexpr int kSmartResizerDefaultScenario = 2;
}  // namespace velmora

typedef Var<IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>> VVelmoraVideoRendererHWNDInit;

class CMediaSmartResizerFilter
    : public CExtends3<CVideoTransAllocFilter, IVelmoraQualityResource, CVIDTemplate<GID_IVelmoraQualityResource>,
                       IVelmoraMediaSmartResizerFilter, CVIDTemplate<GID_IVelmoraMediaSmartResizerFilter>,
                       IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>> {
 public:
  CMediaSmartResizerFilter(CMediaSmartResizerFilter* next, int kind);

  int DisplayChanged() override { return 0; }
  // Keeps the record; the work happens at the next type or picture.
  int Init(SVideoRendererHWNDInit* init) override;
  int SetQualityStatus(bool on) override;
  void SetScenario(int scenario);
  void SetOSD(IVelmoraComplexOSDFilter* osd);
  void SetSyncInit(IVelmoraVideoRendererHWNDInit* init);
  int ManageCompressed();

  const char* GetModuleName() override { return "MediaSmartResizerFilter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraTransformVideoFilter; }

  // For tests: what the stage passes on and whether it converts.
  SVideoRendererHWNDInit GetForwarded();
  bool IsConverting();
  SRect GetSourceRect();
  SRect GetTargetRect();
  bool GetQualitySwitch();

 protected:
  int IsFilterNeeded() override;
  int IsFilterUpdateNeeded() override;
  int FilterSetMediaType() override;
  int FilterCorrectGeometry() override;
  VUString FilterGetComments() override;
  int FilterSendSample(void* data, int size, int64_t time, uint32_t flags) override;

 private:
  bool NoDisplay();
  // Both answer true when the stage was set up anew (its output type may differ).
  bool UpdateNULL();
  bool Update(IVelmoraMediaType* type);
  void InitNext(SVideoRendererHWNDInit* record);
  void ReconfigureRotator();
  void ReconfigureScaler();
  void Keep();
  void SetOutput(const SVelmoraYUVVideo& record);

  Var<CMediaSmartResizerFilter> m_next;
  int m_kind;
  SVideoRendererHWNDInit m_received, m_corrected, m_forwarded;
  SRect m_source, m_target;
  int m_scenario = velmora::kSmartResizerDefaultScenario;
  VVelmoraComplexOSDFilter m_osd;
  VVelmoraVideoRendererHWNDInit m_sync;
  VVelmoraMediaType m_lastType;
  VVelmoraSimpleVideoConverter m_rotator;
  bool m_rotatorLooked = false;
  VVelmoraSimpleVideoConverter m_active;
  VVelmoraSimpleVideoResizerYUV m_fast, m_qualityResizer;
  VVelmoraMediaType m_configuredIn, m_configuredOut;
  SRect m_configuredSource;
  VVelmoraDirectScreenAccessState m_dsa;
  bool m_initPending = false;
  bool m_quality = false;
  bool m_rememberedQuality = false;
  bool m_rememberedNoDisplay = false;
  bool m_rememberedFlag20 = false;
  bool m_choice = false;
};

class CMediaSmartResizer
    : public CImplements4<IVelmoraMediaSmartResizer, CVIDTemplate<GID_IVelmoraMediaSmartResizer>,
                          IVelmoraMediaVGADecider, CVIDTemplate<GID_IVelmoraMediaVGADecider>, IVelmoraQualityResource,
                          CVIDTemplate<GID_IVelmoraQualityResource>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  CMediaSmartResizer();
  ~CMediaSmartResizer() override;

  int DisplayChanged() override { return 0; }
  int Init(SVideoRendererHWNDInit* init) override;
  int SetScenario(int scenario) override;
  Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> GetFirstFilter() override;
  Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> GetLastFilter() override;
  Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> GetRotator() override;
  int SetOSD(IVelmoraComplexOSDFilter* osd) override;
  int SetSyncInit(IVelmoraVideoRendererHWNDInit* init) override;
  int ManageCompressed() override;
  int IsVGA(SSize size) override { return size.width >= 480 && size.height >= 240 ? 1 : 0; }
  int SetQualityStatus(bool on) override;
  const char* GetModuleName() override { return "MediaSmartResizer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaSmartResizer; }

  CMediaSmartResizerFilter* Stage(int kind);

 private:
  Var<CMediaSmartResizerFilter> m_rotatorStage, m_last, m_first;
  int m_scenario = velmora::kSmartResizerDefaultScenario;
};
