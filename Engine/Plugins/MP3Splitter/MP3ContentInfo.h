// CMP3ContentInfo: the ID3v1 tag of an MPEG audio file (the last 128 bytes, beginning
// "TAG"): title, artist, album and comment (30 bytes each, Latin-1, trimmed), the year
// (-1 when it is not a number) and the genre (its ID3v1 name for codes 0 to 125, else
// none). Immutable once read; any thread may ask.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
inline constexpr int kID3v1Size = 128;
inline constexpr int kID3v1LastGenre = 125;
}  // namespace velmora

class CMP3ContentInfo
    : public CImplements1<IVelmoraMediaContentInfo, CVIDTemplate<GID_IVelmoraMediaContentInfo>, CVelmoraObject> {
 public:
  // tag: the 128 bytes of the tag, "TAG" first.
  explicit CMP3ContentInfo(const uint8_t* tag);

  VUString GetTitle() override { return m_title; }
  VUString GetArtist() override { return m_artist; }
  VUString GetAlbum() override { return m_album; }
  int GetYear() override { return m_year; }
  VUString GetComment() override { return m_comment; }
  VUString GetGenre() override { return m_genre; }

 private:
  VUString m_title, m_artist, m_album, m_comment, m_genre;
  int m_year = -1;
};

// The ID3v1 name of a genre code; null above 125.
const char* VelmoraID3v1GenreName(int code);

// Reads the tag at the end of the source and puts the source back where it was. Null
// when the last 128 bytes do not begin "TAG" or cannot be read. No lock may be held.
VVelmoraMediaContentInfo ReadID3v1(IVelmoraSourceStreamParsing* parsing, IVelmoraStreamBinSeek* seek);

// Appends a line end and "Title: ...", "Artist: ...", "Album: ..." (", year"),
// "Comment: ...", "Genre: ..." for the fields present, one per line.
void AppendContentInfo(CStrBufBase& text, IVelmoraMediaContentInfo* info);
