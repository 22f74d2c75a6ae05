// Small text helpers shared by the skin loader's banks and value server: the composed
// error messages (a translated key with its English default, then punctuation and the
// offending text) and exact comparisons of string objects with literals.
#pragma once

#include "Engine/API/VelmoraString.h"

// The translation of the key, or the English default when the key has no translation
// (the translator answers such a key with the key itself).
VUString SkinTranslate(const char* key, const char16_t* defaultText);

// SkinTranslate(key, default) + before + text + after; a null text counts as empty.
VUString SkinMessage(const char* key, const char16_t* defaultText, const char16_t* before, IUString* text,
                     const char16_t* after);
VUString SkinMessage(const char* key, const char16_t* defaultText, const char16_t* before, const char16_t* text,
                     const char16_t* after);

// The string equals the literal unit for unit (null equals nothing).
bool SkinTextIs(IUString* text, const char16_t* literal);
