// The stream, file and file-system classes in the application's module table: text
// streams, the streaming FIFO, the document cache, the aligned and back buffers, the
// data buffer, the local file reader and writer, the local-path URL, the native file
// system, the application folders, the whole-file operations and the file-system front
// end.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Core/VelmoraDataBuffer.h"
#include "Engine/Core/VelmoraFileOps.h"
#include "Engine/Folders/VelmoraFileSystem.h"
#include "Engine/Linux/VelmoraFileReader.h"
#include "Engine/Linux/VelmoraNativeFS.h"
#include "Engine/Linux/VelmoraURLLinux.h"
#include "Engine/Streams/SourceStreamBackBuffer.h"
#include "Engine/Streams/SourceStreamBuffer.h"
#include "Engine/Streams/StreamingBuffer.h"
#include "Engine/Streams/VelmoraSourceDocumentCache.h"
#include "Engine/Streams/VelmoraStreamToString.h"
#include "Engine/Streams/VelmoraStringToStream.h"

void RegisterStreamsModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraStreamToString, CStreamToString);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraStringToStream, CStringToStream);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraStreamingBuffer, CStreamingBuffer);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSourceDocumentCache, CVelmoraSourceDocumentCache);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSourceStreamBuffer, CSourceStreamBuffer);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSourceStreamBackBuffer, CSourceStreamBackBuffer);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraDataBuffer, CVelmoraDataBuffer);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraFileOps, CVelmoraFileOps);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraFileReader, CVelmoraFileReader);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraFileWriter, CVelmoraFileWriter);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraURL, CVelmoraURLLinux);
  VELMORA_REGISTER_MODULE(r, GID_IVirtualFS, CApplicationFolders);
  VELMORA_REGISTER_MODULE(r, GID_IVirtualFS, CNativeFS);
  VELMORA_REGISTER_MODULE(r, GID_IFileSystem, CFileSystem);
}
