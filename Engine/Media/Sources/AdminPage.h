// The administration status pages of the source side ("/splittermanager",
// "/streamingmanager"): handlers that no server of this system calls, built the same way.
// They show module names and comments only, never a URL.
//
// VelmoraIsAdminPage: the request's document equals page exactly (letter case, no
// trailing slash, no query). VelmoraAdminPaths: a new array holding the one page.
// VelmoraXMLComments: an element named name describing an object: attribute "name" with
// its module name (when it is a module) and, with comments, attribute "comments" with its
// non-empty IVelmoraComments text. VelmoraAdminDocument: root saved as UTF-8 into a new
// data buffer read from its start, the reply's content type "text/xml"; none on failure.
#pragma once

#include "Engine/API/IHttpServerCallbackParams.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraXML.h"

namespace velmora {

bool VelmoraIsAdminPage(IHttpServerCallbackParams* params, const char16_t* page);
Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> VelmoraAdminPaths(const char16_t* page);
VVelmoraXMLTag VelmoraXMLComments(IVelmoraObject* object, const char16_t* name, bool comments);
Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VelmoraAdminDocument(IHttpServerCallbackParams* params,
                                                                                  IVelmoraXMLTag* root);

}  // namespace velmora
