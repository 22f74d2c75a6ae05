/*
 * Reads the fixed 128-byte tag at the end of an MPEG audio file and prints its fields as text.
 * ReadID3v1 moves to the tag, locks it, builds a CMP3ContentInfo from the bytes and returns to the
 * old position. AppendContentInfo later writes whichever fields are present.
 */
#include "Engine/Plugins/MP3Splitter/MP3ContentInfo.h"

#include <string>

using namespace velmora;

namespace {

// The genre code is the index, so the order must not change; the size is tied to the highest code,
// 125, giving 126 names.
const char* const kGenres[kID3v1LastGenre + 1] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
    "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
    "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk",
    "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
    "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music",
    "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango",
    "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A capella", "Euro-House", "Dance Hall"};

// Latin-1 bytes up to the first zero, trailing spaces dropped; null when empty.
VUString Field(const uint8_t* d, int size) {
  std::u16string s;
  for (int i = 0; i < size && d[i]; ++i) s.push_back(char16_t(d[i]));
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
  // Leading spaces go as well: "  Song " becomes "Song". A field of blanks alone gives null, which
  // AppendContentInfo leaves out.
  size_t start = 0;
  while (start < s.size() && s[start] == u' ') ++start;
  if (start == s.size()) return VUString();
  return UStr(s.data() + start, int(s.size() - start));
}

}  // namespace

const char* VelmoraID3v1GenreName(int code) { return code >= 0 && code <= kID3v1LastGenre ? kGenres[code] : nullptr; }

// Expects 128 readable bytes that the caller has checked for "TAG". The fields lie back to back: 3
// + 30 = 33, 63, 93 for the four year digits, 97 for the comment and 127 for the genre code.
CMP3ContentInfo::CMP3ContentInfo(const uint8_t* t) {
  m_title = Field(t + 3, 30);
  m_artist = Field(t + 33, 30);
  m_album = Field(t + 63, 30);
  int year = 0;
  for (int i = 93; i < 97; ++i) {
    // All four characters must be digits: "1998" builds up as 1, 19, 199, 1998, while "199 " gives
    // -1.
    if (t[i] < '0' || t[i] > '9') {
      year = -1;
      break;
    }
    year = year * 10 + (t[i] - '0');
  }
  m_year = year;
  m_comment = Field(t + 97, 30);
  // An unknown code leaves the genre null.
  if (const char* g = VelmoraID3v1GenreName(t[127])) m_genre = UStrFromUtf8(g);
}

VVelmoraMediaContentInfo ReadID3v1(IVelmoraSourceStreamParsing* parsing, IVelmoraStreamBinSeek* seek) {
  if (!parsing || !seek) return VVelmoraMediaContentInfo();
  const int64_t length = seek->GetBinDuration();
  const int64_t back = seek->GetBinPosition();
  // The old position must be known before moving, or it could not be restored.
  if (length < kID3v1Size || back < 0 || seek->SetBinPosition(length - kID3v1Size) < 0)
    return VVelmoraMediaContentInfo();
  VVelmoraMediaContentInfo info;
  const void* p = nullptr;
  int got = 0;
  if (parsing->LockBuffer(kID3v1Size, &got, &p, 0) >= 0) {
    const uint8_t* d = static_cast<const uint8_t*>(p);
    // The object is built while the buffer is locked, because d must not be used after
    // UnlockBuffer.
    if (d && got >= kID3v1Size && d[0] == 'T' && d[1] == 'A' && d[2] == 'G') info = VelmoraNew<CMP3ContentInfo>(d);
    parsing->UnlockBuffer();
  }
  // Runs also when the lock failed or no tag was found, so the caller's read point is kept.
  seek->SetBinPosition(back);
  return info;
}

void AppendContentInfo(CStrBufBase& text, IVelmoraMediaContentInfo* info) {
  if (!info) return;
  auto line = [&](const char16_t* label, VUString value) {
    if (!value) return;
    text.AddFormat(u"\r\n%ls", label);
    text.Add(value.get());
  };
  line(u"Title: ", info->GetTitle());
  line(u"Artist: ", info->GetArtist());
  // The year is printed only behind an album, as in "Album: Name, 1998"; without an album it is
  // left out.
  if (VUString album = info->GetAlbum()) {
    line(u"Album: ", album);
    if (info->GetYear() != -1) text.AddFormat(u", %i", info->GetYear());
  }
  line(u"Comment: ", info->GetComment());
  line(u"Genre: ", info->GetGenre());
}
