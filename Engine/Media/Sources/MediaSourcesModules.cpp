// The source side's classes in the application's module table: the source stage and the
// demultiplexer managers, the streaming manager, the xttp protocol module, the stream
// analyser manager and the try playlists.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Sources/MediaSimpleParserManager.h"
#include "Engine/Media/Sources/MediaSimpleSplitterManager.h"
#include "Engine/Media/Sources/MediaSplitterManager.h"
#include "Engine/Media/Sources/MediaTransSourceURLManager.h"
#include "Engine/Media/Sources/MediaTypeAnalizerManager.h"
#include "Engine/Media/Sources/SimpleStreamingManager.h"
#include "Engine/Media/Sources/VelmoraTryPlaylist.h"
#include "Engine/Media/Sources/XStreaming.h"

void RegisterMediaSourcesModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTransSourceURLManager, CMediaTransSourceURLManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSplitter, CMediaSimpleParserManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTransSourceURL, CSimpleStreamingManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTransSourceURL, CMediaSplitterManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSplitter, CMediaSimpleSplitterManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleStreaming, CXStreaming);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTypeAnalizerManager, CMediaTypeAnalizerManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraTryPlaylist, CTryPlaylist);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraTryPlaylistItem, CTryPlaylistItem);
}
