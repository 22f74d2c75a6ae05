// Cmp4: the movie reader of MP4, 3GP and QuickTime files. Parce walks the atom tree of
// the file once and turns it into a list of tracks (Cmp4stream) with their sample
// descriptions, decoder configuration bytes and completed sample tables, and the movie
// duration; a compressed movie header ('cmov' with 'dcom' zlib and 'cmvd') is inflated
// through the zlib service and walked from memory.
//
// The walk: containers are walked on the source by position; every atom a handler
// reads is read whole (bounded) and parsed with CByteReader. Positions and ends are
// 64-bit. An atom header that cannot be read, a size below 8 other than 0 ("to the end
// of its parent") and 1 (64-bit size follows), a child that passes its parent's end, or
// a seek that does not land on an atom's end ends the walk at that level; what was read
// stays. Once 'moov' was seen, a top-level 'mdat' ends the walk. Containers nest at most
// kMaxDepth deep.
//
// Bounds on outside bytes: table entry counts are cut to what their atom holds before
// anything is allocated, and a table keeps at most kMaxEntries entries; a sample
// description, 'esds', 'avcC' or 'SMI ' atom over kMaxDescriptionAtom bytes is skipped;
// a compressed movie header inflates to at most kMaxInflated bytes, one level deep.
//
// Result of Parce: 0 when a 'moov' atom was met (the movie may have no usable track),
// -1 otherwise, and for a fragmented movie ('mvex' in 'moov'): its samples lie in 'moof'
// fragments, which are not read, so it is refused rather than opened empty or cut short;
// -1 too when the source failed with a network code under an atom read (ParseFailure
// has it): the index came in part, and the movie is not opened without it.
// The source must answer IVelmoraStreamBinSeek; it is held for the tracks, which read
// their samples from it through one buffered reader (DropReadBuffer forgets its bytes,
// after a seek). One reader per file, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraVar.h"
#include "Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4Stream.h"

struct Smp4atom {
  uint32_t fourcc = 0;  // file order
  int64_t start = 0;
  int64_t end = 0;
};

class Cmp4 {
 public:
  static constexpr int kMaxDepth = 32;
  static constexpr int64_t kMaxDescriptionAtom = 1 << 20;
  static constexpr int64_t kMaxTableAtom = 256 << 20;
  static constexpr int kMaxInflated = 64 << 20;

  Cmp4() = default;
  Cmp4(const Cmp4&) = delete;
  Cmp4& operator=(const Cmp4&) = delete;

  // Recognises the start of a movie file in its first bytes: 0 or -1.
  static int Probe(const uint8_t* bytes, int length);

  int Parce(IVelmoraSourceStream* source);

  // Movie duration, 100 ns: the movie header's, raised to any longer media duration.
  int64_t GetDuration() const { return m_duration; }
  const std::vector<std::shared_ptr<Cmp4stream>>& GetTracks() const { return m_tracks; }
  uint32_t GetMovieTimeScale() const { return m_movieTimeScale; }
  // The last parse met 'mvex': a fragmented movie, whose samples are not read.
  bool IsFragmented() const { return m_fragmented; }
  void DropReadBuffer() {
    if (m_reader) m_reader->Drop();
  }
  // The code of the source's last failure under the sample reads (0: none since the last
  // DropReadBuffer).
  int ReadFailure() const { return m_reader ? m_reader->Failure() : 0; }
  // The code of the source's failure under the last parse's atom reads (0: none).
  int ParseFailure() const { return m_parseFailure; }

 private:
  typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSource;

  bool ReadAtom(Smp4atom* atom, int64_t parentEnd);
  void ReadSubAtoms(int64_t end);
  void Dispatch(const Smp4atom& atom);
  // The body of the atom from the current position to its end, when it is at most
  // limit bytes and can be read whole.
  bool ReadBody(const Smp4atom& atom, int64_t limit, std::vector<uint8_t>* body);
  int64_t Tell();
  bool SeekTo(int64_t position);

  void ReadTrack(const Smp4atom& atom);
  void ReadMovieHeader(const Smp4atom& atom);
  void ReadMediaHeader(const Smp4atom& atom);
  void ReadSampleDescription(const Smp4atom& atom);
  void ReadAudio(uint32_t fourcc, uint32_t formatTag, const uint8_t* fields, int64_t left, int64_t fieldsAt,
                 int64_t end);
  void ReadTable(const Smp4atom& atom);
  void ReadEsds(const Smp4atom& atom);
  void ReadAvcC(const Smp4atom& atom);
  void ReadPixelAspect(const Smp4atom& atom);
  void ReadCompressedMovie(const Smp4atom& atom);

  VSource m_current;
  VSource m_file;
  std::shared_ptr<CBufferedSourceReader> m_reader;
  int64_t m_duration = 0;
  uint32_t m_compression = 0;
  bool m_moovSeen = false;
  bool m_fragmented = false;  // 'mvex' met: the samples are in fragments
  bool m_inflating = false;
  int m_depth = 0;
  int m_parseFailure = 0;  // the source's code when an atom read failed
  uint32_t m_movieTimeScale = 0;
  std::shared_ptr<Cmp4stream> m_track;
  std::vector<std::shared_ptr<Cmp4stream>> m_tracks;
};
