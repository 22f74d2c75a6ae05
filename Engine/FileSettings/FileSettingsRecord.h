// CFileSettings: the playback settings the user chose for one file (skews, zoom, picture
// offset and aspect, attached files, comments, chosen streams, bookmarks, a picture),
// its lifetime, and where it is stored (its saver, null for the copies a bank keeps).
//
// IsSpecialized(now) says whether the record is worth keeping: it must hold something,
// and, once stored (time >= 0) with a positive timeout, lives while now < time + timeout
// s; a time not before now drops it. The time is set when the record is first stored and
// is not renewed by later changes.
//
// Clone shares the stream arrays, strings and picture and copies each bookmark. Flush
// hands a changed record to its saver; a record with a saver flushes itself when it goes.
// No lock: used under the manager's lock.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/FileSettings/FileRecordCore.h"

class CFileSettings : public CImplements1<IVelmoraObject, CVIDTemplate<GID_IVelmoraObject>, CSimpleVelmoraObject>,
                      public velmora::filesettings::CFileRecordCore {
 public:
  CFileSettings(CFileSettingsSaver* saver, IVelmoraFileID* id);
  ~CFileSettings() override;

  static Var<CFileSettings> Make(CFileSettingsSaver* saver, IVelmoraFileID* id);

  int64_t GetAudioSkew() const { return m_audioSkew; }
  int64_t GetTextSkew() const { return m_textSkew; }
  int GetZoom() const { return m_zoom; }
  SPoint GetDelta() const { return m_delta; }
  SSize GetAspectRate() const { return m_aspect; }
  VUString GetAttachedAudioFile() const { return m_audioFile; }
  VUString GetAttachedTextFile() const { return m_textFile; }
  VUString GetComments() const { return m_comments; }
  VVelmoraUserStreamInfo GetActiveVideoStream() const { return m_videoStream; }
  VSmartArray GetActiveAudioStreams() const { return m_audioStreams; }
  VSmartArray GetActiveTextStreams() const { return m_textStreams; }
  VSmartArray GetBookmarks() const { return m_bookmarks; }
  VVelmoraPicture GetPicture() const { return m_picture; }

  int SetAudioSkew(int64_t v) { return Changed(m_audioSkew = v); }
  int SetTextSkew(int64_t v) { return Changed(m_textSkew = v); }
  int SetZoom(int v) { return Changed(m_zoom = v); }
  int SetDelta(SPoint v) { return Changed(m_delta = v); }
  int SetAspectRate(SSize v) { return Changed(m_aspect = v); }
  int SetAttachedAudioFile(IUString* v) { return Changed(m_audioFile = v); }
  int SetAttachedTextFile(IUString* v) { return Changed(m_textFile = v); }
  int SetComments(IUString* v) { return Changed(m_comments = v); }
  int SetActiveVideoStream(IVelmoraUserStreamInfo* v) { return Changed(m_videoStream = v); }
  int SetActiveAudioStreams(ISmartArray* v) { return Changed(m_audioStreams = v); }
  int SetActiveTextStreams(ISmartArray* v) { return Changed(m_textStreams = v); }
  int SetBookmarks(ISmartArray* v) { return Changed(m_bookmarks = v); }
  int SetPicture(IVelmoraPicture* v) { return Changed(m_picture = v); }

  bool HasContent() const;
  bool IsSpecialized(int64_t now) const;
  // What a bank keeps when it reads or writes at `now`: IsSpecialized, except that a
  // record stored in this very millisecond is kept.
  bool IsKeptAt(int64_t now) const { return m_time == now ? HasContent() : IsSpecialized(now); }
  Var<CFileSettings> Clone(CFileSettingsSaver* saver) const;
  void Flush();

 private:
  int64_t m_audioSkew = 0;
  int64_t m_textSkew = 0;
  int m_zoom = 0;
  SPoint m_delta;
  SSize m_aspect;
  VUString m_audioFile;
  VUString m_textFile;
  VUString m_comments;
  VVelmoraUserStreamInfo m_videoStream;
  VSmartArray m_audioStreams;
  VSmartArray m_textStreams;
  VSmartArray m_bookmarks;
  VVelmoraPicture m_picture;
};

// An array's entry count, 0 for null.
int ArrayCount(ISmartArray* array);
