// The TV application's account of its service to the user: a channel list that did not
// load (the reason in the skin's service message, refused certificates also in a box),
// no service configured, and a login that may not be sent.
#include <algorithm>

#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/ServiceTrouble.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "Engine/Velmora2Mobile/VelmoraTV/WebAddress.h"

namespace {

namespace texts = velmora::tv;

std::u16string Translated(const char* key) {
  VUString t = BaseTranslateDefEng(key);
  return t ? std::u16string(UView(t)) : std::u16string();
}

VUString Str(std::u16string_view s) { return UStr(s.data(), int(s.size())); }

}  // namespace

void CVelmoraTV::SetServiceMessage(std::u16string_view text, bool alone) {
  // The log keeps what the window says.
  if (!text.empty()) Log(u"Service message: " + std::u16string(text));
  SetPropertyEx(nullptr, texts::kServiceMessageText, Str(text).Object(), true);
  const char16_t* state = text.empty() ? texts::kServiceMessageOff
                          : alone      ? texts::kServiceMessagePage
                                       : texts::kServiceMessageOn;
  SetPropertyEx(nullptr, texts::kServiceMessageState, UStr(state).Object(), true);
}

void CVelmoraTV::ServiceListFailed(IVelmoraObject* value) {
  IVelmoraObject* s = value ? value->QueryInterfaceID(GID_IUString) : nullptr;
  const std::u16string_view why = s ? UView(VelmoraFromObject<IUString>(s)) : std::u16string_view();
  // A refused answer (a login asked for, a version required) is told by its own path.
  if (why.empty()) return;
  const char* key = texts::ReasonKey(why);
  const std::u16string reason = Translated(key);
  VSmartTArray<VVelmoraMobileBrowserItem> shown =
      m_pTVChannels ? m_pTVChannels->GetChannels(false) : VSmartTArray<VVelmoraMobileBrowserItem>(nullptr);
  const bool haveList = shown && shown->Count() > 0;
  SetServiceMessage(
      texts::Filled(haveList ? Translated("ListNotRefreshed") : Translated("ListNotLoaded"), u"reason", reason),
      !haveList);
  // A refusal that waiting will not mend is told once per kind until the list comes back.
  if (!texts::ReasonIsSecurity(key) || m_sRefusalShown == key) return;
  m_sRefusalShown = key;
  const std::u16string host = texts::AddressHostForLog(texts::GetServiceSettings().base);
  std::u16string text = texts::Filled(Translated("ServiceErrText"), u"host", host);
  ShowMessageBox(BaseTranslateDefEng("ServiceErr"), Str(texts::Filled(text, u"reason", reason)),
                 ESysMessageBoxButtons(0), ESysMessageBoxIcon(0));
}

void CVelmoraTV::ServiceListRestored() {
  m_sRefusalShown.clear();
  SetServiceMessage(u"");
}

void CVelmoraTV::TellNoService() {
  const texts::SServiceSettings service = texts::GetServiceSettings();
  if (service.HasService()) return;
  std::u16string text =
      service.fileProblem.empty() ? Translated("NoServiceText") : Translated("NoServiceInvalid");
  text = texts::Filled(text, u"problem", service.fileProblem);
  SetServiceMessage(texts::Filled(text, u"file", service.file.empty() ? std::u16string(u"service.xml") : service.file),
                    true);
}

void CVelmoraTV::LoginRefused(std::u16string_view login) {
  // A service that keeps asking for the same address is logged once; a few addresses are
  // remembered, the oldest forgotten first.
  if (std::find(m_aRefusedLogins.begin(), m_aRefusedLogins.end(), login) != m_aRefusedLogins.end()) return;
  if (m_aRefusedLogins.size() >= kRefusedLoginsKept) m_aRefusedLogins.erase(m_aRefusedLogins.begin());
  m_aRefusedLogins.emplace_back(login);
  const std::u16string host = texts::AddressHostForLog(login);
  Log(std::u16string(texts::kLogRefusedLogin) + host);
  if (m_bLoginRefusalTold) return;
  m_bLoginRefusalTold = true;
  ShowMessageBox(BaseTranslateDefEng("LoginRefused"), Str(texts::Filled(Translated("LoginRefusedText"), u"host", host)),
                 ESysMessageBoxButtons(0), ESysMessageBoxIcon(0));
}
