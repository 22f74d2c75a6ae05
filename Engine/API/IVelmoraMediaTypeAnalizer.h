// The stream analyser contract: a module that recognises a stream from its configuration
// bytes or its first bytes and builds a complete media type for it. Analysers are
// registered under id 272 and found by index or by module name ("MediaTypeAnalizerH264"
// is fetched by name; the spelling of the names is part of the registry).
//
// AnalizeType takes the major type and subtype known so far (null GUIDs when none), the
// bytes and their count, an integer passed through unchanged (callers pass -1) and an
// optional codec name; it returns a new type (one reference for the caller) or null when
// it does not recognise the stream. The bytes are borrowed for the call. Analysers keep no
// state between calls: any thread.
#pragma once

#include "Engine/API/IVelmoraMedia.h"

class IVelmoraMediaTypeAnalizer : public CInherits0 {
 public:
  virtual VVelmoraMediaType AnalizeType(SGUID majorType, SGUID subType, const uint8_t* data, int size, int parameter,
                                        const char16_t* codecName) = 0;
};
typedef Var<IVelmoraMediaTypeAnalizer, CVIDTemplate<GID_IVelmoraMediaTypeAnalizer>> VVelmoraMediaTypeAnalizer;
