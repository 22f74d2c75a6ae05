/*
 * Defines the object base's virtual destructor, which does only member cleanup.
 */
#include "Engine/Common/VelmoraObjectBase.h"

CSimpleVelmoraObject::~CSimpleVelmoraObject() = default;
