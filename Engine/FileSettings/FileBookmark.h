// CFileBookmark: a place in a file (module "FileBookmark", the one implementation of
// IVelmoraFileBookmark, 563): start position and the file's duration (100 ns), an icon,
// comments, a caller's XML element and a play state (2 when made).
//
// Every operation holds the bookmark's own lock, so a bookmark may be shared between
// threads. Clone(any) copies every field into a new bookmark (icon and element are shared
// references, not copies); its argument has no effect.
#pragma once

#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/Common/VelmoraImplements.h"

class CFileBookmark : public CImplements2<IVelmoraFileBookmark, CVIDTemplate<GID_IVelmoraFileBookmark>,
                                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  VVelmoraObject Clone(bool deep) override;
  VVelmoraObject GetIcon() override;
  VUString GetComments() override;
  int64_t GetStart() override;
  int64_t GetTotal() override;
  Var<IVelmoraXMLTag, CVIDTemplate<GID_IVelmoraXMLTag>> GetData() override;
  int SetIcon(IVelmoraObject* icon) override;
  int SetComments(IUString* comments) override;
  int SetStart(int64_t start) override;
  int SetTotal(int64_t total) override;
  int SetData(IVelmoraXMLTag* data) override;
  EPlayState GetPlayState() override;
  int SetPlayState(EPlayState state) override;
  const char* GetModuleName() override { return "FileBookmark"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraFileBookmark; }

 private:
  VVelmoraObject m_icon;
  VUString m_comments;
  int64_t m_start = 0;
  int64_t m_total = 0;
  Var<IVelmoraXMLTag, CVIDTemplate<GID_IVelmoraXMLTag>> m_data;
  EPlayState m_state = ePlayStatePlaying;
};
