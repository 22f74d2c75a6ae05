/*
 * Delivers a track's samples in table order and repositions it on key samples. Complete must run
 * after the tables are filled and before the first read or seek, since both walk the completed
 * tables. ReadPacket advances readPosition; Seek replaces it and remembers the spot in lastSeek,
 * from which a later forward seek can resume its scan.
 */
#include "Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4Stream.h"

#include <cstring>

#include "Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4Format.h"

void Cmp4stream::Complete(uint32_t movieTimeScale) {
  Smp4trackFacts facts;
  facts.audio = kind == kMp4KindAudio;
  facts.grouping = grouping;
  facts.timeScale = timeScale;
  facts.movieTimeScale = movieTimeScale;
  facts.channels = audio.channels;
  facts.samplesPerPacket = samplesPerPacket;
  facts.bytesPerPacket = bytesPerPacket;
  facts.bytesPerFrame = bytesPerFrame;
  tables.FillCompleted(facts);
  // FillCompleted may have derived a missing byte count from the other one.
  samplesPerPacket = facts.samplesPerPacket;
  bytesPerPacket = facts.bytesPerPacket;
  bytesPerFrame = facts.bytesPerFrame;
  readPosition = Smp4streamPos(&tables);
  lastSeek = Smp4streamPos();
}

int Cmp4stream::ReadPacket(Cmp4packet* packet) {
  if (!packet || !readPosition.IsValid()) return velmora::kMp4EndOfData;
  packet->time = readPosition.GetTime();
  packet->key = readPosition.IsSampleKey();
  packet->kind = kind;
  const uint32_t size = readPosition.GetSampleSize();
  // Key samples of MP4V video carry the configuration bytes in front of their own data.
  const bool config = kind == kMp4KindVideo && !extra.empty() && packet->key &&
                      UpperFourCC(video.pixel.fourcc) == Mp4FourCC("MP4V");
  const uint32_t head = config ? uint32_t(extra.size()) : 0;
  auto end = [&] {
    // The track ends here: nothing of this sample, or of any other, goes out.
    readPosition.index = tables.sampleCount;
    packet->Resize(0);
    return velmora::kMp4EndOfData;
  };
  if (size > kMaxSampleSize) return end();
  packet->Resize(head + size);
  if (head) std::memcpy(packet->data.data(), extra.data(), head);
  if (size && (!m_file || m_file->ReadAt(int64_t(readPosition.GetOffset()), packet->data.data() + head,
                                         int(size)) != int(size)))
    return end();
  readPosition.GotoNextSample();
  return velmora::kMp4OK;
}

int Cmp4stream::Seek(int64_t time, int mode) {
  Smp4streamPos scan;
  Smp4streamPos best;
  bool haveBest = false;
  // The scan may start at the last seek only when that key sample lies strictly before
  // the time: it is then the best candidate so far.
  if (lastSeek.IsValid() && lastSeek.GetTime() < time) {
    scan = lastSeek;
    best = lastSeek;
    haveBest = true;
  } else {
    scan = Smp4streamPos(&tables);
  }
  bool found = false;
  Smp4streamPos result;
  // With fewer than two key samples nothing is scanned, so the seek fails.
  while (scan.IsValid() && scan.CanSeek()) {
    if (scan.IsSampleKey()) {
      if (scan.GetTime() < time) {
        best = scan;
        haveBest = true;
      } else {
        // With key samples at 0, 2 and 4 s and a time of 3 s, mode 1 takes 4 s and other modes
        // take 2 s.
        result = mode == 1 || !haveBest ? scan : best;
        found = true;
        break;
      }
    }
    scan.GotoNextSample();
  }
  if (!found) {
    // No key sample was found at or after the time: mode 1 has no answer, other modes settle for
    // the last one before it.
    if (mode == 1 || !haveBest) return velmora::kMp4Failed;
    result = best;
  }
  readPosition = result;
  lastSeek = result;
  ended = false;
  return velmora::kMp4OK;
}
