// The thumbnail generator (IVelmoraThumbGenerator, id 561, module
// "VelmoraThumbGenerator"): declared with the thumbnail encoder it uses, in
// Engine/API/IVelmoraThumbnails.h.
#pragma once

#include "Engine/API/IVelmoraThumbnails.h"
