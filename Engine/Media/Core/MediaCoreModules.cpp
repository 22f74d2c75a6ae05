// The media framework core's classes in the application's module table: the media
// operations toolbox, the two media-type constructors, the frame allocator, the pull
// buffer and the RIFF chunk walker.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Core/DestMediaAllocator.h"
#include "Engine/Media/Core/MediaEventFactory.h"
#include "Engine/Media/Core/MediaInterManager.h"
#include "Engine/Media/Core/MediaInterSimpleGeometry.h"
#include "Engine/Media/Core/MediaQualityResourceManager.h"
#include "Engine/Media/Core/MediaTypeConstructor.h"
#include "Engine/Media/Core/RIFFSourceDocument.h"
#include "Engine/Media/Core/VelmoraDSTypeConstructor.h"
#include "Engine/Media/Core/VelmoraMediaBufferManager.h"
#include "Engine/Media/Core/VelmoraMediaBufferPull.h"
#include "Engine/Media/Core/VelmoraMediaOps.h"
#include "Engine/Media/Core/VelmoraMediaTransBuffer.h"

// Ties each interface id to the class that implements it. A new core class needs its header
// included above and a line here to be in the table.
void RegisterMediaCoreModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaOps, CVelmoraMediaOps);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTypeConstructor, CMediaTypeConstructor);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraDSTypeConstructor, CVelmoraDSTypeConstructor);
  // The id matches what the class returns from GetMainInterfaceID; the same holds for
  // CMediaEventFactory and CMediaInterManager below. Keep the two in step when changing either.
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraDestMediaAllocator, CDestMediaAllocator);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaBufferPull, CVelmoraMediaBufferPull);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaBufferManager, CVelmoraMediaBufferManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTransBuffer, CVelmoraMediaTransBuffer);
  // This class also answers GetModuleHeaping with 1, because its ready-made events are meant to be
  // shared across the application.
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaEventFactory, CMediaEventFactory);
  // The id has no "Media" in its name although the class does, so a search for the class name
  // without its prefix misses the id.
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraQualityResourceManager, CMediaQualityResourceManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaInterManager, CMediaInterManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaInterSimpleGeometry, CMediaInterSimpleGeometry);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraRIFFSourceDocument, CRIFFSourceDocument);
}
