// Diagnostic texts on media objects: the comments of an object and the lines on the
// seek interfaces it answers (time, sample, bytes, percent). Any thread may call.
#pragma once

#include "Engine/API/VelmoraString.h"

// Up to four lines, each `indent` + text + "\r\n", for the interfaces object answers.
VUString VelmoraSeekingInfoText(IVelmoraObject* object, const VUString& indent);
// IVelmoraComments::GetComments of object, or null.
VUString VelmoraCommentsOf(IVelmoraObject* object);
