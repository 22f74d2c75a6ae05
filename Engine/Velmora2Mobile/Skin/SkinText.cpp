#include "Engine/Velmora2Mobile/Skin/SkinText.h"

VUString SkinTranslate(const char* key, const char16_t* defaultText) {
  VUString t = BaseTranslate(key);
  if (t && key) {
    VUString same = CStringOperator::ConvertBuffer(key, 0, -1);
    if (same && CStringOperator::UCompareBuffer(t->m_pText, t->m_iLength, same->m_pText, same->m_iLength) == 0)
      t = nullptr;
  }
  return t ? t : CStringOperator::UFromBufferConst(defaultText ? defaultText : u"");
}

VUString SkinMessage(const char* key, const char16_t* defaultText, const char16_t* before, IUString* text,
                     const char16_t* after) {
  return SkinTranslate(key, defaultText) + before + text + after;
}

VUString SkinMessage(const char* key, const char16_t* defaultText, const char16_t* before, const char16_t* text,
                     const char16_t* after) {
  return SkinTranslate(key, defaultText) + before + (text ? text : u"") + after;
}

bool SkinTextIs(IUString* text, const char16_t* literal) {
  return text && CStringOperator::UCompareBuffer(text->m_pText, text->m_iLength, literal, -1) == 0;
}
