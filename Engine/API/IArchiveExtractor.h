// The archive extractor (IArchiveExtractor, id 752; module "ZipArchiveExtractor"): reads
// members of a zip archive that is already open as a stream (a catalog just downloaded,
// for example) instead of one named by a path. Its search facet (IFolderSearch, 98)
// lists the members.
//
// SetSource takes its own reference to the archive stream, which must offer byte
// positioning; the extractor then owns that stream's position. Readers and buffers are
// returned with one reference for the caller, null when the archive or the member cannot
// be read. Every operation holds the extractor's lock; readers it returns lock
// themselves.
#pragma once

#include "Engine/API/IVelmoraFileSystem.h"

class IArchiveExtractor : public CInherits1<IFolderSourceStream, CVIDTemplate<GID_IFolderSourceStream>> {
 public:
  typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

  // Drops the current archive and reads the central directory of stream (null: none).
  // Always 0; an archive that cannot be read leaves no archive set.
  virtual int SetSource(IVelmoraSourceStream* stream) = 0;
  // The whole member in memory, or null (no archive, no such member, a read error).
  virtual VDataBuffer ExtractFile(IUString* name) = 0;
};
typedef Var<IArchiveExtractor, CVIDTemplate<GID_IArchiveExtractor>> VArchiveExtractor;
