/*
 * Resizes, crops and turns video ahead of the renderer in three chained stages: a first scaler, a
 * last scaler and a rotator. A stage only stores the record given to Init; Update later works out
 * from it and the input type whether the stage converts or passes pictures through. It then hands
 * the next stage a record describing the work still to do, and the rotator, being last, hands it
 * to the sync object. Samples go through the converter chosen there, or straight on when there is
 * none.
 */
#include "Engine/Media/Filters/MediaSmartResizer.h"

#include <algorithm>
#include <cstdlib>

using namespace velmora;

namespace {

constexpr char kRotatorModule[] = "VelmoraVideoRotatorYV12";

// Brings any turn into 0 to 3, negative ones included: -1 % 4 is -1 in C++, and adding 4 gives 3.
int Quarter(int r) { return ((r % 4) + 4) % 4; }

}  // namespace

// ---- stage ----

CMediaSmartResizerFilter::CMediaSmartResizerFilter(CMediaSmartResizerFilter* next, int kind)
    : m_next(next), m_kind(kind), m_dsa(VelmoraCreate) {}

// Nothing is worked out here; the pending flag makes the next Update do it.
int CMediaSmartResizerFilter::Init(SVideoRendererHWNDInit* init) {
  CAutoLock lock(m_mutex);
  m_received = init ? *init : SVideoRendererHWNDInit{};
  m_initPending = true;
  return 0;
}

int CMediaSmartResizerFilter::SetQualityStatus(bool on) {
  CAutoLock lock(m_mutex);
  m_quality = on;
  return 0;
}

void CMediaSmartResizerFilter::SetScenario(int scenario) {
  CAutoLock lock(m_mutex);
  m_scenario = scenario;
  // These two scenarios switch quality on, and choosing another scenario later does not switch it
  // off.
  if (scenario == 3 || scenario == 5) m_quality = true;
}

void CMediaSmartResizerFilter::SetOSD(IVelmoraComplexOSDFilter* osd) {
  CAutoLock lock(m_mutex);
  m_osd = osd;
}

void CMediaSmartResizerFilter::SetSyncInit(IVelmoraVideoRendererHWNDInit* init) {
  CAutoLock lock(m_mutex);
  m_sync = init;
}

// Gives the stored record to the sync object directly, past the other stages. The pending flag
// stays set, so the next Update still processes the record. Fails when no record is pending.
int CMediaSmartResizerFilter::ManageCompressed() {
  CAutoLock lock(m_mutex);
  if (!m_initPending || !m_sync) return kMediaFailed;
  return m_sync->Init(&m_received);
}

SVideoRendererHWNDInit CMediaSmartResizerFilter::GetForwarded() {
  CAutoLock lock(m_mutex);
  return m_forwarded;
}

bool CMediaSmartResizerFilter::IsConverting() {
  CAutoLock lock(m_mutex);
  return bool(m_active);
}

SRect CMediaSmartResizerFilter::GetSourceRect() {
  CAutoLock lock(m_mutex);
  return m_source;
}

SRect CMediaSmartResizerFilter::GetTargetRect() {
  CAutoLock lock(m_mutex);
  return m_target;
}

bool CMediaSmartResizerFilter::GetQualitySwitch() {
  CAutoLock lock(m_mutex);
  return m_quality;
}

bool CMediaSmartResizerFilter::NoDisplay() { return !m_osd || m_osd->IsOSD() == 0; }

// Catches changes that arrive without an Init or a new type: the OSD state, the last sample's
// quality flag and the quality switch. Returns true when the stage was set up again.
bool CMediaSmartResizerFilter::UpdateNULL() {
  const bool flag20 = (m_lastFlags & kSampleQuality) != 0;
  if ((m_osd && NoDisplay() != m_rememberedNoDisplay) || flag20 != m_rememberedFlag20 ||
      m_quality != m_rememberedQuality)
    m_initPending = true;
  return Update(nullptr);
}

// Does nothing unless an Init, a new type or UpdateNULL left work pending. The return value tells
// whether the stage was reconfigured, which IsFilterNeeded uses to announce the output type again.
bool CMediaSmartResizerFilter::Update(IVelmoraMediaType* type) {
  bool typeChanged = false;
  // Without m_ops types cannot be compared, so each one given counts as new.
  if (type && (!m_lastType || !m_ops || m_ops->CompareMediaTypes(type, m_lastType) != 0)) {
    m_lastType = type;
    m_initPending = true;
    typeChanged = true;
  }
  if (!m_initPending) return false;
  m_initPending = false;
  const SVideoRendererHWNDInit previous = m_corrected;
  m_corrected = m_received;
  if (m_inputType && m_ops) {
    SRect target = m_received.picture;
    if (m_ops->CorrectTargetRectAspect(m_inputType, &target, m_received.rotation, m_received.scale1,
                                       m_received.scale2, m_received.scale3, m_received.flag != 0, nullptr) >= 0)
      m_corrected.picture = target;
  }
  const bool noDisplay = NoDisplay(), flag20 = (m_lastFlags & kSampleQuality) != 0;
  // Must be evaluated before the remembered values are overwritten below, or the comparison would
  // always find them equal.
  const bool unchanged = !typeChanged && m_corrected == previous && noDisplay == m_rememberedNoDisplay &&
                         flag20 == m_rememberedFlag20 && m_quality == m_rememberedQuality;
  m_rememberedNoDisplay = noDisplay;
  m_rememberedFlag20 = flag20;
  m_rememberedQuality = m_quality;
  if (!unchanged) {
    if (m_kind == kSmartResizerRotator)
      ReconfigureRotator();
    else
      ReconfigureScaler();
  }
  // Sent on even when this stage stayed as it was, because the next stage must see the new Init
  // too.
  InitNext(&m_forwarded);
  return !unchanged;
}

void CMediaSmartResizerFilter::InitNext(SVideoRendererHWNDInit* record) {
  if (m_next)
    m_next->Init(record);
  else if (m_sync)
    m_sync->Init(record);
}

// Falls back to the input type when no output type can be made, so m_output matches the input
// rather than being null.
void CMediaSmartResizerFilter::SetOutput(const SVelmoraYUVVideo& record) {
  m_outputType = m_types ? m_types->VideoType(&record) : VVelmoraVideoType();
  m_output = m_outputType ? m_outputType->GetVideoType() : nullptr;
  if (!m_output) {
    m_outputType = m_inputType;
    m_output = m_input;
  }
}

// Sets pass-through: no converter, output equal to input, and source and target both the full
// picture. It forwards the received record, not the aspect-corrected one, so the next stage makes
// that correction itself.
void CMediaSmartResizerFilter::Keep() {
  m_active = nullptr;
  m_forwarded = m_received;
  if (!m_input) {
    m_outputType = m_inputType;
    m_output = m_input;
    m_source = m_target = SRect{};
    return;
  }
  // The height may be negative, so sizes are taken from its absolute value.
  const int W = m_input->width, H = std::abs(m_input->height);
  m_source = m_target = SRect{0, 0, W, H};
  m_outputType = m_inputType;
  m_output = m_input;
}

void CMediaSmartResizerFilter::ReconfigureRotator() {
  // Pass-through is set first, so each early return below leaves the stage in a consistent state.
  Keep();
  if (!m_input || !m_ops || !m_types) return;
  // Only the part of the turn beyond `osd` is done here: rotation 3 with osd 2 gives r = 1, and
  // the forwarded rotation becomes 2.
  const int r = Quarter(m_received.rotation - m_received.osd);
  if (r == 0) return;
  if (!m_rotatorLooked) {
    // Set before the lookup, so a missing module is not searched for again.
    m_rotatorLooked = true;
    if (m_p) m_rotator = m_p->GetModuleByName<VVelmoraSimpleVideoConverter>(kRotatorModule);
  }
  if (!m_rotator) return;
  const SVelmoraYUVVideo& in = *m_input;
  const int W = in.width, H = std::abs(in.height);
  SSize size{W, H}, aspect{in.aspectX, in.aspectY};
  // An odd quarter turn swaps the sides: 1920 by 1080 becomes 1080 by 1920, and the aspect is
  // swapped with it.
  if (r & 1) {
    size = SSize{H, W};
    aspect = SSize{in.aspectY, in.aspectX};
  }
  SVelmoraYUVVideo rotated;
  if (m_ops->ConvertResolutionToYUVVideo(&rotated, size, aspect, Quarter(r + in.rotation), false) < 0) return;
  VVelmoraVideoType type = m_types->VideoType(&rotated);
  if (!type || m_rotator->SetMediaType(m_inputType) < 0 || m_rotator->SetDestMediaType(type) < 0) return;
  // The rotator was given a destination type whose rotation includes r; the type sent on carries
  // the input's rotation again.
  rotated.rotation = in.rotation;
  SetOutput(rotated);
  m_active = m_rotator;
  m_source = SRect{0, 0, W, H};
  m_target = SRect{0, 0, size.width, size.height};
  m_forwarded.rotation = Quarter(m_received.rotation - r);
}

void CMediaSmartResizerFilter::ReconfigureScaler() {
  if (!m_input || !m_ops || !m_types) return Keep();
  const SVelmoraYUVVideo& in = *m_input;
  const SVideoRendererHWNDInit& C = m_corrected;
  const int W = in.width, H = std::abs(in.height);
  const SRect picture{0, 0, W, H};

  SRect destination = C.picture;
  m_ops->CorrectRect(&destination);
  // The part of the placed picture that lies inside the video rectangle; only this needs scaling.
  const SRect visible = destination * C.video;
  const int d = C.rotation - in.rotation;
  const SRect visibleTurned = visible.Rotate(d, SPoint{});
  const SRect destinationTurned = destination.Rotate(d, SPoint{});
  // Projects the visible corners back into the input picture to find the part to crop. A turn can
  // swap the corners, hence the min and max below.
  const SPoint a = destinationTurned.Project(visibleTurned.TopLeft(), picture);
  const SPoint b = destinationTurned.Project(SPoint{visibleTurned.right, visibleTurned.bottom}, picture);
  const SRect S = picture * SRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};

  int64_t L = visibleTurned.Width(), G = visibleTurned.Height();
  int64_t M = S.Width(), N = S.Height();
  // The target has the input's size and nothing is cropped, so there is nothing to convert.
  if (L == M && G == N && M == W && N == H) return Keep();

  const bool flag20 = (m_lastFlags & kSampleQuality) != 0;
  bool kindTest = false;
  switch (m_scenario) {
    case 0:
      break;
    case 2:
      if (L >= 480 && G >= 240) {
        // A large target with a source at least this big is left unscaled by this stage.
        if (M >= 208 && N >= 156) break;
        // Small sources are enlarged only part of the way: 176 by 144 for 800 by 480 stops at 400
        // by 240, and 300 by 150 for 480 by 240 stops at 360 by 180.
        if (L / 2 >= M || G / 2 >= N)
          L /= 2, G /= 2;
        else if (3 * L / 4 >= M || 3 * G / 4 >= N)
          L = 3 * L / 4, G = 3 * G / 4;
        kindTest = true;
      } else {
        kindTest = (m_dsa && m_dsa->GetGlobalSlowInitMode() != 0) || NoDisplay() || M * N > 2 * L * G || flag20 ||
                   m_quality;
      }
      break;
    case 3:
    case 4:
    case 5: {
      const int64_t base = m_scenario == 3 ? 640 : 320;
      // Guards the divisions by M and N below.
      if (M <= 0 || N <= 0) break;
      bool raised = false;
      if (M < base) {
        // N must be computed while M still has its old value. With base 320, a 160 by 120 source
        // becomes 320 by 240.
        N = base * N / M;
        M = base;
        raised = true;
      }
      if (N <= 239) {
        // Raises the height to 240 and keeps the proportions: 640 by 200 becomes 768 by 240.
        L = 240 * M / N;
        G = 240;
      } else if (raised) {
        L = M;
        G = N;
      } else {
        // Leaves the switch with kindTest false, so a source that is big enough passes through.
        break;
      }
      kindTest = true;
      break;
    }
    default:  // 1 and above 5
      kindTest = true;
      break;
  }
  if (kindTest) {
    const int64_t area = int64_t(W) * H, targetArea = L * G;
    // The two scalers share this code and split the work: the first takes reductions and equal
    // areas, the last takes enlargements. Going from 1920 by 1080 to 960 by 540 falls to the
    // first.
    kindTest = m_kind == kSmartResizerFirst ? area >= targetArea : area < targetArea;
  }
  // Limited to 65536 while still 64 bits wide, then rounded down to even; a side of 1 becomes 0
  // and leads to pass-through.
  const int outW = int(std::min<int64_t>(L, 1 << 16)) & ~1, outH = int(std::min<int64_t>(G, 1 << 16)) & ~1;
  if (!kindTest || outW <= 0 || outH <= 0) return Keep();

  SVelmoraYUVVideo out;
  if (m_ops->ConvertResolutionToYUVVideo(&out, SSize{outW, outH}, SSize{}, in.rotation, false) < 0) return Keep();
  VVelmoraVideoType outType = m_types->VideoType(&out);
  if (!outType) return Keep();
  if (!m_fast || !m_qualityResizer) {
    m_fast = VVelmoraSimpleVideoResizerYUV(VelmoraCreate);
    m_qualityResizer = VVelmoraSimpleVideoResizerYUV(VelmoraCreate);
    if (m_fast) m_fast->SetQuality(false);
    if (m_qualityResizer) m_qualityResizer->SetQuality(true);
    m_configuredIn = m_configuredOut = nullptr;
  }
  if (!m_fast || !m_qualityResizer) return Keep();
  // The resizers are set up again only when a type or the crop differs from the last successful
  // setup.
  if (!m_configuredIn || !m_configuredOut || m_ops->CompareMediaTypes(m_configuredIn, m_inputType) != 0 ||
      m_ops->CompareMediaTypes(m_configuredOut, outType) != 0 || !(m_configuredSource == S)) {
    SRect source = S;
    // Both resizers get the same types and crop, which lets FilterSendSample switch between them
    // from one picture to the next.
    for (IVelmoraSimpleVideoResizerYUV* r : {m_fast.get(), m_qualityResizer.get()}) {
      if (r->SetMediaType(m_inputType) < 0 || r->SetDestMediaType(outType) < 0) {
        // Forgets the setup, since one resizer may already have the new types; the next attempt
        // then configures both.
        m_configuredIn = m_configuredOut = nullptr;
        return Keep();
      }
      if (auto cropper = VVelmoraSimpleVideoCropper::Query(VelmoraToObject(r))) cropper->SetSourceRect(&source);
    }
    m_configuredIn = VVelmoraMediaType(m_inputType.get());
    m_configuredOut = VVelmoraMediaType(outType.get());
    m_configuredSource = S;
  }
  m_choice = m_quality || flag20;
  m_active = VVelmoraSimpleVideoConverter(m_choice ? m_qualityResizer.get() : m_fast.get());
  SetOutput(out);
  m_forwarded = C;
  m_forwarded.video = visible;
  m_source = S;
  m_target = SRect{0, 0, int(L), int(G)};
}

// Answers 0 while a converter is active and 1 while pictures pass through, after picking up any
// pending change.
int CMediaSmartResizerFilter::IsFilterNeeded() {
  if (UpdateNULL()) FilterSetMediaTypeCB();
  return m_active ? 0 : 1;
}

// Compares without storing or reconfiguring: 0 means that the OSD state or quality has changed
// since the last Update.
int CMediaSmartResizerFilter::IsFilterUpdateNeeded() {
  const bool flag20 = (m_lastFlags & kSampleQuality) != 0;
  return NoDisplay() == m_rememberedNoDisplay && flag20 == m_rememberedFlag20 && m_quality == m_rememberedQuality
             ? 1
             : 0;
}

int CMediaSmartResizerFilter::FilterSetMediaType() {
  m_outputType = m_inputType;
  m_output = m_input;
  // Set up again for the type, even the same one: the output was just reset, and a
  // converting stage left as it was would resize into pictures of the input's size.
  m_lastType = nullptr;
  Update(m_inputType);
  // Called last, so that the output type settled by Update is the one announced.
  return FilterSetMediaTypeCB();
}

int CMediaSmartResizerFilter::FilterCorrectGeometry() {
  if (!m_geometry) return 0;
  // Read first, so that fields other than the two rectangles are written back as they were.
  SInterSimplePipeGeometry g;
  m_geometry->GetGeometry(&g);
  g.source = m_source;
  g.destination = m_target;
  return m_geometry->SetGeometry(&g);
}

VUString CMediaSmartResizerFilter::FilterGetComments() {
  if (!m_active) return CStringOperator::UEmpty();
  return UStr(m_rotator && m_active.get() == m_rotator.get() ? u"Rotating" : u"Resizing");
}

int CMediaSmartResizerFilter::FilterSendSample(void* data, int size, int64_t time, uint32_t flags) {
  if (!m_active || !m_output) return FilterSendSampleCB(data, size, time, flags);
  if (!data || size <= 0) return FilterSendSampleCB(data, size, time, flags);
  VVelmoraDestMediaBuffer buffer;
  const int outSize = m_output->bufferSize;
  // Without an output buffer the picture is dropped and 0 is returned; a failed conversion below
  // does the same.
  if (FilterGetBufferCB(&buffer, outSize, &time, &flags) < 0 || !buffer || !buffer->GetPtr()) return 0;
  // Judged per picture, so a single flagged sample uses the quality resizer and the next one can
  // go back.
  const bool choice = m_quality || (flags & kSampleQuality) != 0;
  if (choice != m_choice) {
    m_choice = choice;
    if (m_kind != kSmartResizerRotator && m_fast && m_qualityResizer)
      m_active = VVelmoraSimpleVideoConverter(choice ? m_qualityResizer.get() : m_fast.get());
  }
  if (m_active->ConvertFrame(data, buffer->GetPtr()) < 0) return 0;
  void* out = buffer->GetPtr();
  buffer = nullptr;
  return FilterSendSampleCB(out, outSize, time, flags);
}

// ---- the resizer ----

CMediaSmartResizer::CMediaSmartResizer() {
  // Built from the end of the chain to its start, because each stage takes its successor in the
  // constructor.
  m_rotatorStage = VelmoraNew<CMediaSmartResizerFilter>(nullptr, kSmartResizerRotator);
  m_last = VelmoraNew<CMediaSmartResizerFilter>(m_rotatorStage.get(), kSmartResizerLast);
  m_first = VelmoraNew<CMediaSmartResizerFilter>(m_last.get(), kSmartResizerFirst);
  SetScenario(kSmartResizerDefaultScenario);
}

CMediaSmartResizer::~CMediaSmartResizer() = default;

CMediaSmartResizerFilter* CMediaSmartResizer::Stage(int kind) {
  return kind == kSmartResizerFirst ? m_first.get() : kind == kSmartResizerLast ? m_last.get() : m_rotatorStage.get();
}

// Only the first stage is told; the others receive their records through InitNext as each Update
// runs.
int CMediaSmartResizer::Init(SVideoRendererHWNDInit* init) { return m_first ? m_first->Init(init) : kMediaFailed; }

int CMediaSmartResizer::SetScenario(int scenario) {
  CAutoLock lock(m_mutex);
  m_scenario = scenario;
  for (CMediaSmartResizerFilter* s : {m_first.get(), m_last.get(), m_rotatorStage.get()})
    if (s) s->SetScenario(scenario);
  return 0;
}

namespace {
// The inner cast selects the base through which the stage is seen as a transform filter. A null
// stage gives a null reference.
Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> AsStage(CMediaSmartResizerFilter* s) {
  return Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>>(
      s ? static_cast<IVelmoraTransformVideoFilter*>(static_cast<IVelmoraVideoTransAllocFilter*>(s)) : nullptr);
}
}  // namespace

Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> CMediaSmartResizer::GetFirstFilter() {
  return AsStage(m_first.get());
}
Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> CMediaSmartResizer::GetLastFilter() {
  return AsStage(m_last.get());
}
Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> CMediaSmartResizer::GetRotator() {
  return AsStage(m_rotatorStage.get());
}

int CMediaSmartResizer::SetOSD(IVelmoraComplexOSDFilter* osd) {
  for (CMediaSmartResizerFilter* s : {m_first.get(), m_last.get(), m_rotatorStage.get()})
    if (s) s->SetOSD(osd);
  return 0;
}

// Every stage gets it: the rotator uses it at the end of the chain, and the first stage in
// ManageCompressed.
int CMediaSmartResizer::SetSyncInit(IVelmoraVideoRendererHWNDInit* init) {
  for (CMediaSmartResizerFilter* s : {m_first.get(), m_last.get(), m_rotatorStage.get()})
    if (s) s->SetSyncInit(init);
  return 0;
}

int CMediaSmartResizer::ManageCompressed() { return m_first ? m_first->ManageCompressed() : kMediaFailed; }

int CMediaSmartResizer::SetQualityStatus(bool on) {
  for (CMediaSmartResizerFilter* s : {m_first.get(), m_last.get(), m_rotatorStage.get()})
    if (s) s->SetQualityStatus(on);
  return 0;
}
