// The platform's two-dimensional accelerator (one shared module, id 1125): image layers
// stacked over the video, which the on-screen display uses instead of blending into
// every picture. Video renderers that have one hand it out in their capability record
// (SVideoRendererCAPS, Engine/API/IVelmoraRenderers.h).
//
// Its operations (caps, preferred pixel format, viewports and their items) are declared
// here together with the accelerator that implements them.
#pragma once

#include "Engine/API/VelmoraObject.h"

class IVelmoraMobileAccelerator : public CInherits0 {};
