#include "Engine/Media/Sources/SourceText.h"

#include <algorithm>
#include <array>

#include "Engine/API/IStringModules.h"

namespace velmora {

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Parameter names whose values are secrets.
bool IsSecretName(std::u16string_view name) {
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
    size_t end = out.find_first_of(u"/?#", start);
    if (end == std::u16string::npos) end = out.size();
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
  while (pos <= fragment) {
    size_t amp = out.find(u'&', pos);
    if (amp == std::u16string::npos || amp > fragment) amp = fragment;
    std::u16string_view pair(out.data() + pos, amp - pos);
    const size_t eq = pair.find(u'=');
    if (!pair.empty() && !IsSecretName(pair.substr(0, eq))) {
      if (!kept.empty()) kept += u'&';
      kept += pair;
    }
    pos = amp + 1;
  }
  std::u16string result = out.substr(0, query);
  if (!kept.empty()) result += u'?' + kept;
  result += out.substr(fragment);
  return result;
}

VUString VelmoraURLForDisplay(IUString* url) {
  if (!url) return VUString();
  std::u16string shown = VelmoraURLForDisplay(std::u16string_view(url->GetText(), size_t(url->GetLength())));
  return CStringOperator::UFromBuffer(shown.data(), int(shown.size()));
}

VUString VelmoraSourceStageText(ISmartArray* sources) {
  Var<IStringConstructor, CVIDTemplate<GID_IStringConstructor>> strings(VelmoraCreate);
  std::u16string text = u"Sources:\r\n";
  auto append = [&](IUString* s) {
    if (s) text.append(s->GetText(), size_t(s->GetLength()));
  };
  auto tabs = [&](int n) { text.append(size_t(2 * n), u' '); };
  auto number = [&](int n) {
    for (char c : std::to_string(n)) text += char16_t(c);
  };
  ISmartTArray<VVelmoraMediaTransSourceURL>* list = ISmartTArray<VVelmoraMediaTransSourceURL>::View(sources);
  for (int k = 0; list && k < list->Count(); ++k) {
    VVelmoraMediaTransSourceURL source = list->TGetIndexed(k);
    if (!source) continue;
    tabs(1);
    number(k);
    text += u'.';
    if (strings) append(strings->ModuleName(source.Object(), true));
    text += u"\r\n";
    tabs(2);
    text += u"pURL: ";
    append(VelmoraURLForDisplay(source->GetURLInfo()));
    text += u"\r\n";
    if (strings) append(strings->GetSeekingInfo(VVelmoraObject(source.Object()), 2));
    VSmartTArray<VVelmoraMediaStream> streams = source->GetStreams();
    if (!streams || streams->Count() == 0) continue;
    tabs(3);
    text += u"Streams:\r\n";
    for (int j = 0; j < streams->Count(); ++j) {
      VVelmoraMediaStream stream = streams->TGetIndexed(j);
      tabs(4);
      number(j);
      text += u'.';
      Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>> comments =
          Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>::Query(stream.Object());
      VUString c = comments ? comments->GetComments() : VUString();
      if (c && c->GetLength() > 0)
        append(c);
      else
        text += u"Unknown Stream";
      text += u"\r\n";
      if (strings) append(strings->GetSeekingInfo(VVelmoraObject(stream.Object()), 5));
    }
  }
  return CStringOperator::UFromBuffer(text.data(), int(text.size()));
}

}  // namespace velmora
