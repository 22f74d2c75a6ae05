/*
 * Looks up a text by key through an internationalizer created for each call. The two fallback
 * variants run that lookup first, so a miss can be logged even when they then supply a text.
 */
#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraInternationalizer.h"
#include "Engine/API/VelmoraString.h"

VUString BaseTranslate(const char* key) {
  VUString result;
  VVelmoraInternationalizer translator(VelmoraCreate);
  if (translator) {
    if (key) result = translator->GetString(nullptr, key);
  } else if (key) {
    result = CStringOperator::ConvertBuffer(key, 0, -1);
  }
  if (!result) {
    VAXLogger log(VelmoraCreate);
    if (log && !log->IsDisabled()) {
      VUString named = key ? CStringOperator::ConvertBuffer(key, 0, -1) : VUString();
      VUString line = UStr(u"Internationalizer: Can't translate ") + (named ? named.Text() : u"NULL");
      log->AddLogString(line.get());
    }
  }
  return result;
}

VUString BaseTranslateDefEng(const char* key) {
  VUString r = BaseTranslate(key);
  if (!r && key) r = CStringOperator::ConvertBuffer(key, 0, -1);
  return r;
}

// The default also serves a null key. Without an internationalizer the converted key comes back
// first and wins over it.
VUString BaseTranslateDef(const char* key, const char16_t* defaultText) {
  VUString r = BaseTranslate(key);
  if (!r && defaultText) r = CStringOperator::UFromBufferConst(defaultText);
  return r;
}
