// The facades the manager hands out: CFileSettingsLocal (IVelmoraFileSettings, 562) and
// CFileThumbInfoLocal (IVelmoraFileThumbInfo, 564). Each holds the manager and one
// identity; every call but GetFileID takes the manager's lock, finds the live record and
// works on it, so two facades of one name see one record.
#pragma once

#include "Engine/FileSettings/FileSettingsManager.h"

// Holds no settings of its own, only the way to find them, so it is cheap to create and can be
// kept for long: the record may leave the live cache between two calls and is fetched from its
// bank again by the next one. Creating a facade therefore reads nothing.
class CFileSettingsLocal
    : public CImplements1<IVelmoraFileSettings, CVIDTemplate<GID_IVelmoraFileSettings>, CSimpleVelmoraObject> {
 public:
  CFileSettingsLocal(CFileSettingsManager* manager, IVelmoraFileID* id) : m_manager(manager), m_id(id) {}
  // Needs no lock, because m_id is set in the constructor and no method changes it.
  VVelmoraFileID GetFileID() override { return m_id; }
  bool IsSpecialized() override;
  int64_t GetAudioSkew() override;
  int64_t GetTextSkew() override;
  int GetZoom() override;
  SPoint GetDelta() override;
  SSize GetAspectRate() override;
  VUString GetAttachedAudioFile() override;
  VUString GetAttachedTextFile() override;
  VUString GetComments() override;
  VVelmoraUserStreamInfo GetActiveVideoStream() override;
  VSmartArray GetActiveAudioStreams() override;
  VSmartArray GetActiveTextStreams() override;
  VSmartArray GetBookmarks() override;
  VVelmoraPicture GetPicture() override;
  int SetAudioSkew(int64_t skew) override;
  int SetTextSkew(int64_t skew) override;
  int SetZoom(int zoom) override;
  int SetDelta(SPoint delta) override;
  int SetAspectRate(SSize aspect) override;
  int SetAttachedAudioFile(IUString* path) override;
  int SetAttachedTextFile(IUString* path) override;
  int SetComments(IUString* comments) override;
  int SetActiveVideoStream(IVelmoraUserStreamInfo* stream) override;
  int SetActiveAudioStreams(ISmartArray* streams) override;
  int SetActiveTextStreams(ISmartArray* streams) override;
  int SetBookmarks(ISmartArray* bookmarks) override;
  int SetPicture(IVelmoraPicture* picture) override;

 private:
  // Defined in the source file, where its only callers are; the deduced return type makes it
  // unusable anywhere the body is not visible.
  template <class F>
  auto With(F f);

  // A counted reference: the manager, its lock and its caches stay alive as long as a facade does.
  Var<CFileSettingsManager> m_manager;
  // Stays the same when the file is renamed through FileRenamed, so a facade for the new name has
  // to be requested from the manager.
  VVelmoraFileID m_id;
};

// The same arrangement for the information record. It is independent of the settings record of the
// same identity, which has its own cache in the manager.
class CFileThumbInfoLocal
    : public CImplements1<IVelmoraFileThumbInfo, CVIDTemplate<GID_IVelmoraFileThumbInfo>, CSimpleVelmoraObject> {
 public:
  CFileThumbInfoLocal(CFileSettingsManager* manager, IVelmoraFileID* id) : m_manager(manager), m_id(id) {}
  VVelmoraFileID GetFileID() override { return m_id; }
  int64_t GetNumFrames() override;
  SSize GetResolution() override;
  int64_t GetDuration() override;
  int64_t GetSize() override;
  VVelmoraPicture GetThumb() override;
  VVelmoraPictureBuffer GetProgram(int64_t* time) override;
  int IsPreloaded() override;
  int SetNumFrames(int64_t frames) override;
  int SetResolution(SSize resolution) override;
  int SetDuration(int64_t duration) override;
  int SetSize(int64_t size) override;
  int SetThumb(IVelmoraPicture* thumb) override;
  int SetPreloaded(int preloaded) override;
  int SetProgram(IVelmoraDataBuffer* data, int64_t time) override;
  int64_t GetTime() override;
  void SetTimeout(int seconds) override;
  bool IsSpecialized() override;

 private:
  template <class F>
  auto With(F f);

  Var<CFileSettingsManager> m_manager;
  VVelmoraFileID m_id;
};
