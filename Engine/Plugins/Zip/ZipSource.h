// CZipSource: one archive member as a seekable source stream (module "ZipSource",
// IVelmoraSourceStream id 186, IVelmoraStreamBinSeek 206, IVelmoraStreamSeekType 205
// answering random access on local storage, so that readers put a block cache in front
// of it as they do for files). It holds its archive, so the
// archive stays open while the source lives, and its own member context.
//
// Results of ReadData: 0 with the count read; -4 (count 0) at the member's end; -6 when
// the member's data is damaged (see CZFileContext), then for every later read; -1
// without a member. A null buffer skips. Positions are 0..size; SetBinPosition refuses
// any other with -1 and keeps the position.
//
// Every operation holds the source's recursive lock, so one source may be used from
// several threads; sources of one archive share its stream under the archive's I/O lock.
#pragma once

#include "Engine/Plugins/Zip/ZFileContext.h"

class CZipSource : public CImplements4<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>,
                                       IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>,
                                       IVelmoraStreamSeekType, CVIDTemplate<GID_IVelmoraStreamSeekType>, IVelmoraModule,
                                       CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CZipSource();
  ~CZipSource() override;

  // Keeps the archive and binds the member of that name (compared ignoring ASCII case):
  // 1 when it exists and is of a kind that is read, else 0.
  int SetContext(CZArcContext* archive, IString* member);
  // The member context (null before SetContext found one).
  CZFileContext* GetMember() const { return m_member.get(); }

  int ReadData(void* buffer, int size, int* read) override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t position) override;
  int64_t GetBinPosition() override;
  int GetSeekingType() override { return velmora::kSeekRandomLocal; }

  const char* GetModuleName() override { return "ZipSource"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSourceStream; }

 private:
  VZArcContext m_archive;
  VZFileContext m_member;
};
typedef Var<CZipSource, CVIDTemplate<GID_IVelmoraSourceStream>> VZipSource;
