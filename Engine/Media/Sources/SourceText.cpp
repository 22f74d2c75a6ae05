/*
 * Builds display texts in two layers. The URL functions work on plain UTF-16 text, with wrappers
 * for string objects, and the log form is cut from the display form, so both drop the same
 * user-info. The stage text walks the sources, asks each object which interfaces it answers, and
 * appends lines to one growing buffer that becomes a string object at the end. Objects that do not
 * answer simply contribute no lines.
 */
#include "Engine/Media/Sources/SourceText.h"

#include <algorithm>
#include <array>

#include "Engine/API/IStringModules.h"
#include "Engine/API/IVelmoraMediaStages.h"
#include "Engine/API/IVelmoraMediaXSplitter.h"
#include "Engine/API/IVelmoraSimpleStreaming.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Common/VelmoraNumeric.h"
#include "Engine/Media/Sources/SourceFacets.h"

namespace velmora {

namespace {

// Changes only A to Z, by adding 32 ('K', 75, becomes 'k', 107); other characters pass unchanged,
// whatever the locale.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Parameter names whose values are secrets.
bool IsSecretName(std::u16string_view name) {
  // Entries must be in lower case, because the name is lowered before the comparison. Whole names
  // are compared, so "key" does not match "keyframe". Keep the array length equal to the number of
  // entries: a surplus element would be an empty view and match an empty name.
  static constexpr std::array<std::u16string_view, 18> kSecret = {
      u"token",     u"access_token", u"auth",    u"authorization", u"password", u"pass",
      u"pwd",       u"passwd",       u"key",     u"apikey",        u"api_key",  u"secret",
      u"session",   u"sessionid",    u"sid",     u"signature",     u"sig",      u"credentials"};
  std::u16string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
  return std::find(kSecret.begin(), kSecret.end(), std::u16string_view(lower)) != kSecret.end();
}

}  // namespace

std::u16string VelmoraURLForDisplay(std::u16string_view url) {
  std::u16string out(url);
  // The user-info part: between "://" and the last "@" of the authority.
  const size_t scheme = out.find(u"://");
  if (scheme != std::u16string::npos) {
    const size_t start = scheme + 3;
    // The authority ends at the first of these characters, which keeps an '@' in the path or query
    // from being taken for the end of the user-info.
    size_t end = out.find_first_of(u"/?#", start);
    if (end == std::u16string::npos) end = out.size();
    // Searching backwards finds the last '@', so "a@b@host" is reduced to "host".
    const size_t at = out.rfind(u'@', end == 0 ? 0 : end - 1);
    if (at != std::u16string::npos && at >= start && at < end) out.erase(start, at + 1 - start);
  }
  // Secret parameters of the query.
  const size_t query = out.find(u'?');
  if (query == std::u16string::npos) return out;
  size_t fragment = out.find(u'#', query);
  if (fragment == std::u16string::npos) fragment = out.size();
  std::u16string kept;
  size_t pos = query + 1;
  // The last pair ends at fragment, not at an '&'; clipping amp there makes pos fragment + 1,
  // which ends the loop. Empty pairs are dropped, so "a=1&&b=2" becomes "a=1&b=2".
  while (pos <= fragment) {
    size_t amp = out.find(u'&', pos);
    if (amp == std::u16string::npos || amp > fragment) amp = fragment;
    std::u16string_view pair(out.data() + pos, amp - pos);
    const size_t eq = pair.find(u'=');
    // Without an '=' eq is npos and substr takes the whole pair, so a bare "token" is dropped too.
    if (!pair.empty() && !IsSecretName(pair.substr(0, eq))) {
      if (!kept.empty()) kept += u'&';
      kept += pair;
    }
    pos = amp + 1;
  }
  std::u16string result = out.substr(0, query);
  // When no pair is kept the '?' goes as well; the fragment is appended either way.
  if (!kept.empty()) result += u'?' + kept;
  result += out.substr(fragment);
  return result;
}

VUString VelmoraURLForDisplay(IUString* url) {
  if (!url) return VUString();
  std::u16string shown = VelmoraURLForDisplay(std::u16string_view(url->GetText(), size_t(url->GetLength())));
  return CStringOperator::UFromBuffer(shown.data(), int(shown.size()));
}

std::u16string VelmoraURLForLog(std::u16string_view url) {
  std::u16string shown = VelmoraURLForDisplay(url);
  // Cutting at whichever of the two comes first also covers a URL that has a fragment but no
  // query.
  const size_t query = shown.find_first_of(u"?#");
  if (query != std::u16string::npos) shown.erase(query);
  return shown;
}

VUString VelmoraURLForLog(IUString* url) {
  if (!url) return VUString();
  std::u16string shown = VelmoraURLForLog(std::u16string_view(url->GetText(), size_t(url->GetLength())));
  return CStringOperator::UFromBuffer(shown.data(), int(shown.size()));
}

namespace {

using VStrings = Var<IStringConstructor, CVIDTemplate<GID_IStringConstructor>>;
using VBuffer = Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>>;
using VQuality = Var<IVelmoraMediaStreamingQuality, CVIDTemplate<GID_IVelmoraMediaStreamingQuality>>;

// The text being built, with the pieces every line is made of.
struct CStageText {
  // May be null if the service cannot be created; names and seeking lines are then left out and
  // the rest is still written.
  VStrings strings{VelmoraCreate};
  std::u16string text;

  void Append(IUString* s) {
    if (s) text.append(s->GetText(), size_t(s->GetLength()));
  }
  void Tabs(int n) { text.append(size_t(2 * n), u' '); }
  void Number(int64_t n) {
    for (char c : std::to_string(n)) text += char16_t(c);
  }
  void Name(IVelmoraObject* o) {
    if (strings && o) Append(strings->ModuleName(o, true));
  }
  void End() { text += u"\r\n"; }
  // "<indent><label>: size: <KB> KB, used: <KB> KB, locked: <n> B, <rates>"; nothing for a
  // missing buffer or one that cannot tell its state.
  void BufferComment(IVelmoraStreamingBuffer* b, int indent, const char16_t* label) {
    int size = 0, used = 0, locked = 0;
    // The status call comes before anything is appended, so a failure leaves no half-written line.
    if (!b || b->GetBufferStatus(&size, &used, &locked) < 0) return;
    Tabs(indent);
    text += label;
    text += u": size: ";
    // Whole kilobytes, rounded down: 1536 bytes shows as 1. The locked amount below stays in
    // bytes.
    Number(size / 1024);
    text += u" KB, used: ";
    Number(used / 1024);
    text += u" KB, locked: ";
    Number(locked);
    text += u" B, ";
    CHeapBuf rates;
    b->GetRTStatisticsB(rates);
    Append(rates.ToString());
    End();
  }
};

}  // namespace

VUString VelmoraSourceStageText(ISmartArray* sources, IVelmoraMediaTransBuffer* stage) {
  CStageText t;
  t.text = u"Sources:\r\n";
  ISmartTArray<VVelmoraMediaTransSourceURL>* list = ISmartTArray<VVelmoraMediaTransSourceURL>::View(sources);
  // A null entry is skipped but still counted, so the number shown is the source's index in the
  // array. A null list leaves just the heading.
  for (int k = 0; list && k < list->Count(); ++k) {
    VVelmoraMediaTransSourceURL source = list->TGetIndexed(k);
    if (!source) continue;
    t.Tabs(1);
    t.Number(k);
    t.text += u'.';
    t.Name(source.Object());
    t.End();
    t.Tabs(2);
    t.text += u"pURL: ";
    t.Append(VelmoraURLForDisplay(source->GetURLInfo()));
    t.End();
    // The deepest object named, for the seeking lines.
    VVelmoraObject deepest(source.Object());
    if (VVelmoraMediaSplitterManager files = VVelmoraMediaSplitterManager::Query(source.Object())) {
      if (VVelmoraSplitter splitter = files->GetCurrentSplitter()) {
        // deepest starts as the source and moves down as inner objects are found; if the splitter
        // answers both manager interfaces below, the push splitter, tested last, wins.
        deepest = VVelmoraObject(splitter.Object());
        t.Tabs(2);
        t.Name(splitter.Object());
        t.End();
        if (VVelmoraSimpleParserManager pull = VVelmoraSimpleParserManager::Query(splitter.Object()))
          if (VVelmoraSimpleParser parser = pull->GetCurrentSimpleParser()) {
            deepest = VVelmoraObject(parser.Object());
            t.Tabs(3);
            t.Name(parser.Object());
            t.End();
          }
        if (VVelmoraSimpleSplitterManager push = VVelmoraSimpleSplitterManager::Query(splitter.Object()))
          if (VVelmoraSimpleSplitter simple = push->GetCurrentSimpleSplitter()) {
            deepest = VVelmoraObject(simple.Object());
            t.Tabs(3);
            t.Name(simple.Object());
            t.End();
          }
      }
    }
    // Tested independently of the file branch, so a source that answers both interfaces gets both
    // groups of lines.
    if (VVelmoraSimpleStreamingManager live = VVelmoraSimpleStreamingManager::Query(source.Object())) {
      VVelmoraSimpleStreaming module = live->GetCurrentStreaming();
      if (module) {
        t.Tabs(3);
        t.text += u"Streaming: ";
        t.Name(module.Object());
        t.End();
      }
      VBuffer buffer = live->GetStreamingBuffer();
      t.BufferComment(buffer, 3, u"Buffer");
      if (VVelmoraSimpleSplitter splitter = live->GetCurrentSplitter()) {
        t.Tabs(3);
        t.text += u"Splitter: ";
        t.Name(splitter.Object());
        if (VSimpleSplitterStreamingInfo info = VSimpleSplitterStreamingInfo::Query(splitter.Object())) {
          const int bitrate = info->GetStreamingBitrate(), padding = info->GetPaddingPacketSize();
          if (bitrate != 0) {
            t.text += u" bitrate: ";
            t.Number(bitrate / 1024);
            t.text += u" kbps";
          }
          if (padding != 0) {
            t.text += u" padding: ";
            t.Number(padding);
          }
        }
        t.End();
        int inputRate = 0;
        if (stage && buffer) buffer->GetRTStatistics(nullptr, &inputRate);
        // inputRate stays 0 without a stage or a buffer, so the overhead appears only when there
        // is a measured input to compare with.
        if (stage && inputRate > 0) {
          int64_t used = 0;
          VSmartTArray<VVelmoraMediaBufferManager> managers = stage->GetBuffers();
          for (int i = 0; managers && i < managers->Count(); ++i) {
            int rate = 0;
            // rate is reset for each manager, so a missing one adds 0. The sum is 64-bit, so
            // several int rates cannot overflow it.
            if (VVelmoraMediaBufferManager m = managers->TGetIndexed(i)) m->GetRTStatistics(nullptr, &rate);
            used += rate;
          }
          t.Tabs(4);
          t.text += u"Overhead: ";
          // Example: an input of 2048000 with managers at 1500000 and 300000 leaves 248000, shown
          // as 242 kbps. The figure is negative when the managers' sum exceeds the input.
          t.Number((int64_t(inputRate) - used) / 1024);
          t.text += u" kbps\r\n";
        }
        SMediaStreamingQuality q;
        VQuality quality = VQuality::Query(splitter.Object());
        // senderB is tested as a signed value, so both zero and a value with the top bit set
        // suppress the line.
        if (quality && quality->GetStreamingQuality(&q) == kStreamingQualityValid && int32_t(q.senderB) > 0) {
          t.Tabs(4);
          t.text += u"Quality: ";
          t.Number(BaseMulFraction2(int32_t(q.videoPackets), 100, int32_t(q.senderB)));
          t.End();
        }
      }
      // Set after the splitter lines, so for a live source the seeking lines describe the
      // streaming module, not the splitter named below it.
      if (module) deepest = VVelmoraObject(module.Object());
    }
    if (t.strings) t.Append(t.strings->GetSeekingInfo(deepest, 2));
    VSmartTArray<VVelmoraMediaStream> streams = source->GetStreams();
    // The streams are the last part of a source's text, so continue skips nothing else.
    if (!streams || streams->Count() == 0) continue;
    t.Tabs(3);
    t.text += u"Streams:\r\n";
    for (int j = 0; j < streams->Count(); ++j) {
      VVelmoraMediaStream stream = streams->TGetIndexed(j);
      t.Tabs(4);
      t.Number(j);
      t.text += u'.';
      VUString c = VelmoraGetComments(stream.Object());
      // Null and empty comments are treated alike, so every stream line has some text after its
      // number.
      if (c && c->GetLength() > 0)
        t.Append(c);
      else
        t.text += u"Unknown Stream";
      t.End();
      if (t.strings) t.Append(t.strings->GetSeekingInfo(VVelmoraObject(stream.Object()), 5));
    }
  }
  return CStringOperator::UFromBuffer(t.text.data(), int(t.text.size()));
}

}  // namespace velmora
