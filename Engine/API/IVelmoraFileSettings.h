// Per-file data: a file's identity (IVelmoraFileID, 568), its playback settings
// (IVelmoraFileSettings, 562), its cached information (IVelmoraFileThumbInfo, 564) and
// the shared service that hands them out (IVelmoraFileSettingsManager, 565).
//
// A file is known by a name and a 64-bit size; identities from the manager carry size 0.
// The settings and information objects the manager hands out are light facades: every
// call looks the live record up under the manager's lock, so they may be used from any
// thread, and two facades of one name see one record. Object results are new
// references (arrays are copies: change them through the setters). Setters return 0.
// Times are milliseconds since 1970-01-01 UTC; lifetimes whole seconds; durations of
// media sources the engine's 100-ns units.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraCompressible.h"
#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraGeometry.h"

class IVelmoraFileID : public CInherits0 {
 public:
  virtual VUString GetFileName() = 0;  // may be null
  virtual int64_t GetFileSize() = 0;
};
typedef Var<IVelmoraFileID, CVIDTemplate<GID_IVelmoraFileID>> VVelmoraFileID;

class IVelmoraFileSettings : public CInherits0 {
 public:
  virtual VVelmoraFileID GetFileID() = 0;
  // Whether the record holds anything and is still within its lifetime now.
  virtual bool IsSpecialized() = 0;
  virtual int64_t GetAudioSkew() = 0;
  virtual int64_t GetTextSkew() = 0;
  virtual int GetZoom() = 0;
  virtual SPoint GetDelta() = 0;
  virtual SSize GetAspectRate() = 0;
  virtual VUString GetAttachedAudioFile() = 0;
  virtual VUString GetAttachedTextFile() = 0;
  virtual VUString GetComments() = 0;
  virtual VVelmoraUserStreamInfo GetActiveVideoStream() = 0;
  // Arrays of IVelmoraUserStreamInfo / IVelmoraFileBookmark; null when none is set.
  virtual VSmartArray GetActiveAudioStreams() = 0;
  virtual VSmartArray GetActiveTextStreams() = 0;
  virtual VSmartArray GetBookmarks() = 0;
  virtual VVelmoraPicture GetPicture() = 0;
  virtual int SetAudioSkew(int64_t skew) = 0;
  virtual int SetTextSkew(int64_t skew) = 0;
  virtual int SetZoom(int zoom) = 0;
  virtual int SetDelta(SPoint delta) = 0;
  virtual int SetAspectRate(SSize aspect) = 0;
  virtual int SetAttachedAudioFile(IUString* path) = 0;
  virtual int SetAttachedTextFile(IUString* path) = 0;
  virtual int SetComments(IUString* comments) = 0;
  virtual int SetActiveVideoStream(IVelmoraUserStreamInfo* stream) = 0;
  virtual int SetActiveAudioStreams(ISmartArray* streams) = 0;
  virtual int SetActiveTextStreams(ISmartArray* streams) = 0;
  virtual int SetBookmarks(ISmartArray* bookmarks) = 0;
  virtual int SetPicture(IVelmoraPicture* picture) = 0;
};
typedef Var<IVelmoraFileSettings, CVIDTemplate<GID_IVelmoraFileSettings>> VVelmoraFileSettings;

class IVelmoraFileThumbInfo : public CInherits0 {
 public:
  virtual VVelmoraFileID GetFileID() = 0;
  virtual int64_t GetNumFrames() = 0;
  virtual SSize GetResolution() = 0;
  virtual int64_t GetDuration() = 0;
  virtual int64_t GetSize() = 0;
  virtual VVelmoraPicture GetThumb() = 0;
  // The programme data; its time goes to *time when time is not null.
  virtual VVelmoraPictureBuffer GetProgram(int64_t* time) = 0;
  virtual int IsPreloaded() = 0;
  virtual int SetNumFrames(int64_t frames) = 0;
  virtual int SetResolution(SSize resolution) = 0;
  virtual int SetDuration(int64_t duration) = 0;
  virtual int SetSize(int64_t size) = 0;
  virtual int SetThumb(IVelmoraPicture* thumb) = 0;
  virtual int SetPreloaded(int preloaded) = 0;
  // A negative time is kept as 0.
  virtual int SetProgram(IVelmoraDataBuffer* data, int64_t time) = 0;
  virtual int64_t GetTime() = 0;
  // The record lives `seconds` from now.
  virtual void SetTimeout(int seconds) = 0;
  virtual bool IsSpecialized() = 0;
};
typedef Var<IVelmoraFileThumbInfo, CVIDTemplate<GID_IVelmoraFileThumbInfo>> VVelmoraFileThumbInfo;

class IVelmoraFileSettingsManager
    : public CInherits1<IVelmoraCompressible, CVIDTemplate<GID_IVelmoraCompressible>> {
 public:
  virtual VVelmoraFileThumbInfo GetFileInfo(IVelmoraFileID* id) = 0;
  virtual VVelmoraFileSettings GetFileSettings(IVelmoraFileID* id) = 0;
  // The file's records follow it to the new name; 0.
  virtual int FileRenamed(IVelmoraFileID* id, IUString* newName) = 0;
  // An identity of the name with size 0.
  virtual VVelmoraFileID CreateFileID(IUString* name) = 0;
  // Fills duration, byte size and frame count from an opened source; always -1.
  virtual int LoadFileInfo(IVelmoraFileThumbInfo* info, IVelmoraMediaTransSource* source) = 0;
  // Writes every changed record and bank; 0.
  virtual int Flush() = 0;
  // Forgets all cached file information (settings stay); -2.
  virtual int ClearCache() = 0;
};
typedef Var<IVelmoraFileSettingsManager, CVIDTemplate<GID_IVelmoraFileSettingsManager>> VVelmoraFileSettingsManager;
