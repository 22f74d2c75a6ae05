// Statistics of the controller's chain: the one-line status text, the frame rate, the
// network streaming-quality record and the multi-line diagnostic text.
#include <cstdio>
#include <cstring>
#include <string>

#include "Engine/API/IStringModules.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraVideoFilters.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"

namespace {

// Each alias is an optional facet that the code below queries for and tests before use. An object
// that lacks one adds nothing, or a fallback word, to the text.
typedef Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>> VComments;
typedef Var<IStringConstructor, CVIDTemplate<GID_IStringConstructor>> VStrings;
typedef Var<IVelmoraFPSInfo, CVIDTemplate<GID_IVelmoraFPSInfo>> VFPSInfo;
typedef Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> VModule;
typedef Var<IVelmoraMediaUnitUsedInfo, CVIDTemplate<GID_IVelmoraMediaUnitUsedInfo>> VUnitUsed;
typedef Var<IVelmoraMediaStreamingQuality, CVIDTemplate<GID_IVelmoraMediaStreamingQuality>> VStreamingQuality;

// A null string becomes an empty one, so callers can join the results of service calls without
// testing each of them.
std::u16string Text(IUString* s) { return s ? std::u16string(UView(s)) : std::u16string(); }

// Widens byte by byte. The cast through unsigned char keeps bytes above 127 from being
// sign-extended into values such as 0xFFE9. The text must be non-null and end in a zero.
std::u16string Ascii(const char* text) {
  std::u16string out;
  for (const char* p = text; *p; ++p) out += char16_t(static_cast<unsigned char>(*p));
  return out;
}

std::u16string CommentsOf(IVelmoraObject* object) {
  VComments c = VComments::Query(object);
  return c ? Text(c->GetComments().get()) : std::u16string();
}

// The question mark covers both an object without the module facet and a module that gives no
// name, so a diagnostic line never has a blank where the name belongs.
std::u16string ModuleNameOf(IVelmoraObject* object) {
  VModule m = VModule::Query(object);
  return m && m->GetModuleName() ? Ascii(m->GetModuleName()) : std::u16string(u"?");
}

// The frame rate of a video renderer manager's current renderer (the window renderer,
// 510), or false.
bool RendererFPS(IVelmoraRendererManager* manager, fixpoint<8>* fps) {
  VVelmoraRenderer current = manager ? manager->GetCurrentRenderer() : VVelmoraRenderer();
  // This query is the filter: a renderer without the window facet answers false and the caller
  // moves on to the next manager.
  if (!VVelmoraVideoRendererManagerHWND::Query(current.Object())) return false;
  // A window renderer that cannot tell its rate still counts as found, with a rate of zero, so
  // callers must not read true as a known rate.
  VFPSInfo info = VFPSInfo::Query(current.Object());
  *fps = info ? info->GetFPS() : fixpoint<8>();
  return true;
}

}  // namespace

namespace velmora {

// raw carries eight fractional bits, so 256 is one frame per second. A raw 7672 (about 29.97)
// becomes 7684 and prints as 30.0.
std::u16string MobilePlayFrameRateText(int raw) {
  // One decimal, rounded by adding 12/256 (about 0.05).
  const int v = raw + 12;
  char text[32];
  // The second number is all whole tenths minus ten times the whole frames. A raw 3200 gives v =
  // 3212: 12 whole, 32120 / 256 = 125 tenths, 125 - 120 = 5, so the text is 12.5.
  std::snprintf(text, sizeof text, "%d.%d", v / 256, (v * 10) / 256 - (v / 256) * 10);
  return Ascii(text);
}

// Adding half of 1024 rounds to the nearest unit: 1535 gives 1 and 1536 gives 2. The sum is
// divided in 64 bits and narrowed only afterwards.
int MobilePlayKbps(int64_t bitsPerSecond) { return int((bitsPerSecond + 512) / 1024); }

std::u16string MobilePlayStateName(EPlayState state) {
  switch (state) {
    case ePlayStatePaused:
      return u"Paused";
    case ePlayStatePlaying:
      return u"Playing";
    case ePlayStateHeld:
      return u"Holded";
    case ePlayStateBuffering:
      return u"Buffering";
    // Stopped and every other state not listed yield an empty name, so the diagnostic headings
    // then end right after their label.
    default:
      return u"";
  }
}

}  // namespace velmora

// The statistics take no controller lock (the stages answer from their own state): a
// window's thread asks them while a command may wait for the source.
VUString CVelmoraMobilePlay::MainStatistics(unsigned int flags) {
  // The stages are used below without null tests, so this check has to come first.
  if (m_missing) return UFromView(u"");
  std::u16string text;
  char line[64];
  // The flags choose the parts, but their order in the text is fixed: bit rate, frame rate,
  // received data. Each part ends in a space so that the next can follow directly.
  if (flags & 8) {
    VSmartTArray<VVelmoraMediaDecoderManager> decoders = m_decoder->GetDecoders();
    if (decoders && decoders->Count() > 0) {
      // Bits are summed before the one rounding. Two streams of 600 give 1200 and print as 1,
      // while rounding each first would give 2.
      int64_t sum = 0;
      for (int i = 0; i < decoders->Count(); ++i)
        if (VVelmoraMediaDecoderManager d = decoders->TGetIndexed(i)) {
          // Starts at zero because the call's result is not looked at: a decoder that writes
          // nothing then adds nothing.
          int bitrate = 0;
          d->GetRTStatistics(nullptr, &bitrate);
          sum += bitrate;
        }
      std::snprintf(line, sizeof line, "%d ", velmora::MobilePlayKbps(sum));
      text += Ascii(line) + Text(BaseTranslateDefEng("kbps").get()) + u" ";
    }
  }
  if (flags & 4) {
    VSmartTArray<VVelmoraRendererManager> managers = m_rendering->GetRenderers();
    for (int i = 0; managers && i < managers->Count(); ++i) {
      fixpoint<8> fps;
      if (!RendererFPS(managers->TGetIndexed(i).get(), &fps)) continue;
      text += velmora::MobilePlayFrameRateText(fps.raw) + u" " + Text(BaseTranslateDefEng("fps").get()) + u" ";
      // Only the first window renderer is shown. GetFPS walks the same list but keeps the last
      // one.
      break;
    }
  }
  if (flags & 2) {
    SMediaStreamingQuality q{};
    // When no source answers, the call returns a positive code with a zeroed record, which passes
    // the first test. The second test is what drops the part then, and it also guards the
    // division.
    if (GetStreamingQuality(&q) >= 0 && q.senderAGrowth > 0) {
      // Half the divisor is added to round to the nearest percent: 2 received of 3 sent gives (200
      // + 1) / 3 = 67.
      std::snprintf(line, sizeof line, "%i%% data ",
                    int((q.bytesGrowth * 100 + q.senderAGrowth / 2) / q.senderAGrowth));
      text += Ascii(line);
    }
  }
  // Bit 1 (processor load): no module measures it, so the part is never there.
  return UFromView(text);
}

fixpoint<8> CVelmoraMobilePlay::GetFPS() {
  if (m_missing) return fixpoint<8>();
  fixpoint<8> last;
  VSmartTArray<VVelmoraRendererManager> managers = m_rendering->GetRenderers();
  for (int i = 0; managers && i < managers->Count(); ++i) {
    fixpoint<8> fps;
    if (RendererFPS(managers->TGetIndexed(i).get(), &fps)) last = fps;
  }
  return last;
}

int CVelmoraMobilePlay::GetStreamingQuality(SMediaStreamingQuality* quality) {
  if (!quality) return 1;
  int answer = 1;
  if (!m_missing) {
    // ObtainSources answers an empty list while a source is opening, so the loop is skipped then
    // and the caller gets the zeroed record.
    VSmartArray sources = ObtainSources();
    for (int i = 0; sources && i < sources->Count(); ++i) {
      VVelmoraSimpleStreamingManager streaming = VVelmoraSimpleStreamingManager::Query(sources->GetIndexed(i).get());
      if (!streaming) continue;
      VVelmoraSimpleSplitter splitter = streaming->GetCurrentSplitter();
      VStreamingQuality facet = VStreamingQuality::Query(splitter.Object());
      if (!facet) continue;
      answer = facet->GetStreamingQuality(quality);
      // Zero is the only success, and the first source to give it wins. After any other code the
      // record may be partly written, so the search goes on and the record is cleared at the end
      // if nobody succeeds.
      if (answer == 0) return 0;
    }
  }
  *quality = SMediaStreamingQuality{};
  return answer == 0 ? 1 : answer;
}

// ---- The diagnostic text ----

VUString CVelmoraMobilePlay::DebugStatisticsPlayState(EPlayState state) {
  return UFromView(velmora::MobilePlayStateName(state));
}

VUString CVelmoraMobilePlay::DebugStatisticsGuest() {
  // The section is held only to copy the pointer. The guest is asked for its comments after
  // leaving, so a slow answer does not hold up the worker.
  m_pendingSection->Enter();
  VTransformator guest = m_guest;
  m_pendingSection->Leave();
  return UFromView(CommentsOf(guest.Object()));
}

VUString CVelmoraMobilePlay::DebugStatisticsPlaybacks() {
  VPlayStateControl playback = VPlayStateControl::Query(m_playback.Object());
  // A playback stage without play control is treated as stopped, which also leaves out the seek
  // line below.
  const EPlayState state = playback ? playback->GetPlayState() : ePlayStateStopped;
  std::u16string text = u"Playback Manager:" + Text(DebugStatisticsPlayState(state).get()) + u"\r\n";
  // Where the controller stands in the stream, one tab in (the string service's seek line).
  if (state != ePlayStateStopped)
    if (VStrings strings{VelmoraCreate})
      text += Text(
          strings->GetSeekingInfo(VVelmoraObject(VelmoraToObject(static_cast<IVelmoraMobilePlay*>(this))), 1).get());
  VSmartTArray<VVelmoraMediaPlaybackManager> managers = m_playback->GetPlaybacks();
  for (int i = 0; managers && i < managers->Count(); ++i) {
    VVelmoraMediaPlaybackManager m = managers->TGetIndexed(i);
    if (!m) continue;
    char index[16];
    std::snprintf(index, sizeof index, "\t%d.", i);
    // Any manager without the video facet is labelled audio. The first manager, if video, prints
    // as a tab, 0.Video: and its comments in brackets.
    text += Ascii(index) + (VVelmoraMediaVideoManager::Query(m.Object()) ? u"Video:" : u"Audio:");
    const std::u16string comments = CommentsOf(m.Object());
    if (!comments.empty()) text += u"[" + comments + u"]";
    text += u"\r\n";
  }
  return UFromView(text);
}

VUString CVelmoraMobilePlay::DebugStatisticsFilters() {
  std::u16string text = u"Filter Managers:\r\n";
  VVelmoraMediaOps ops(VelmoraCreate);
  VSmartTArray<VVelmoraMediaFilterManager> managers = m_filter->GetFilters();
  for (int i = 0; managers && i < managers->Count(); ++i) {
    VVelmoraMediaFilterManager m = managers->TGetIndexed(i);
    VSmartTArray<VVelmoraTransformFilter> chain = m ? m->GetFilterChain() : VSmartTArray<VVelmoraTransformFilter>();
    for (int j = 0; chain && j < chain->Count(); ++j) {
      VVelmoraTransformFilter f = chain->TGetIndexed(j);
      if (!f) continue;
      char index[32];
      // The first number is the filter manager and the second the place in its chain, both from
      // zero, so 0.2 is the third filter of the first manager.
      std::snprintf(index, sizeof index, "\t%d.%d:", i, j);
      text += Ascii(index) + ModuleNameOf(f.Object());
      if (VVelmoraMediaType type = f->GetDestMediaType())
        if (ops) text += u"[" + Text(ops->PrintMediaType(type).get()) + u"]";
      // Here an answer of 0 means the unit is used. Filters without this facet get neither ending.
      if (VUnitUsed used = VUnitUsed::Query(f.Object())) text += used->IsMediaUnitUsed() == 0 ? u" - USED" : u" - not used";
      text += u"\r\n";
    }
  }
  return UFromView(text);
}

VUString CVelmoraMobilePlay::DebugStatisticsRenderers() {
  VPlayStateControl rendering = VPlayStateControl::Query(m_rendering.Object());
  std::u16string text =
      u"Renderers: " +
      Text(DebugStatisticsPlayState(rendering ? rendering->GetPlayState() : ePlayStateStopped).get()) + u"\r\n";
  VSmartTArray<VVelmoraRendererManager> managers = m_rendering->GetRenderers();
  for (int i = 0; managers && i < managers->Count(); ++i) {
    VVelmoraRendererManager m = managers->TGetIndexed(i);
    VVelmoraRenderer current = m ? m->GetCurrentRenderer() : VVelmoraRenderer();
    // A manager with no current renderer still gets a line, so the lines match the managers one to
    // one.
    text += (current ? ModuleNameOf(current.Object()) : std::u16string(u"Blinded Hollow")) + u"\r\n";
  }
  return UFromView(text);
}

VUString CVelmoraMobilePlay::DebugStatisticsOSD() {
  m_pendingSection->Enter();
  VVelmoraComplexOSDFilter osd = m_osd;
  m_pendingSection->Leave();
  std::u16string text = u"OSD: ";
  // The label and line end are printed even without a display or when stopped; only the comments
  // depend on playing.
  if (osd && GetPlayState() != ePlayStateStopped) text += CommentsOf(osd.Object());
  return UFromView(text + u"\r\n");
}

VUString CVelmoraMobilePlay::DebugStatistics() {
  if (m_missing) return UFromView(u"");
  std::u16string text;
  if (m_systemInfo)
    text += Text(m_systemInfo->PrintSystemInfoDynamic().get()) + Text(m_systemInfo->PrintAppInfoDynamic().get()) +
            u"===============\r\n";
  text += Text(m_source->GetComments(m_decoder.get(), m_buffer.get()).get());
  // These three stages describe themselves through the common comments facet. The source is asked
  // separately above because its text also needs the decoder and the buffer.
  for (IVelmoraObject* stage : {m_buffer.Object(), m_decoder.Object(), m_converter.Object()})
    text += CommentsOf(stage);
  text += Text(DebugStatisticsGuest().get());
  text += Text(DebugStatisticsPlaybacks().get());
  text += Text(DebugStatisticsFilters().get());
  text += Text(DebugStatisticsRenderers().get());
  text += Text(DebugStatisticsOSD().get());
  return UFromView(text);
}
