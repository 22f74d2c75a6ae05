// Opening any bytes as a Matroska file (seeds: small files whose headers, SeekHeads,
// track entries, chapters, tags and attachments the fuzzer mutates), with or without
// seeks as the first byte says; then every chapter, tag and attachment is walked (texts
// must be terminated, attachments must lie inside the input) and the file closed.
#include <cstdint>
#include <cstring>

#include "fuzz/MkvFuzzIo.h"

namespace {

size_t g_sink = 0;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Touch(const char* text) {
  if (text) g_sink += std::strlen(text);
}

void Walk(const Chapter& c, int depth) {
  Check(depth <= 40);
  for (uint32_t i = 0; i < c.nTracks; ++i) g_sink += c.Tracks[i];
  for (uint32_t i = 0; i < c.nDisplay; ++i) {
    Check(c.Display[i].String != nullptr);
    Touch(c.Display[i].String);
    Touch(c.Display[i].Language);
    Touch(c.Display[i].Country);
  }
  for (uint32_t i = 0; i < c.nProcess; ++i) {
    const ChapterProcess& p = c.Process[i];
    Check(p.nCommands > 0 && p.CodecPrivateLength < 1024);
    if (p.CodecPrivateLength) g_sink += static_cast<const unsigned char*>(p.CodecPrivate)[p.CodecPrivateLength - 1];
    for (uint32_t k = 0; k < p.nCommands; ++k) {
      Check(p.Commands[k].Command != nullptr && p.Commands[k].CommandLength < 1024);
      if (p.Commands[k].CommandLength)
        g_sink += static_cast<const unsigned char*>(p.Commands[k].Command)[p.Commands[k].CommandLength - 1];
    }
  }
  for (uint32_t i = 0; i < c.nChildren; ++i) Walk(c.Children[i], depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  MkvFuzzIo io(data + 1, size - 1);
  char msg[128];
  MatroskaFile* mf = mkv_OpenEx(&io, 0, (data[0] & 1) ? kMkvAvoidSeeks : 0, msg, sizeof msg);
  if (!mf) {
    Check(std::memchr(msg, 0, sizeof msg) != nullptr);
    return 0;
  }
  Check(mkv_GetNumTracks(mf) <= 32);
  for (unsigned t = 0; t < mkv_GetNumTracks(mf); ++t) {
    const TrackInfo* ti = mkv_GetTrackInfo(mf, t);
    Check(ti->CodecID != nullptr && ti->Language != nullptr && ti->CodecPrivateSize <= (16u << 20));
    Touch(ti->CodecID);
    Touch(ti->Name);
  }
  Chapter* chapters;
  Tag* tags;
  Attachment* attachments;
  unsigned n;
  mkv_GetChapters(mf, &chapters, &n);
  for (unsigned i = 0; i < n; ++i) Walk(chapters[i], 0);
  mkv_GetTags(mf, &tags, &n);
  for (unsigned i = 0; i < n; ++i)
    for (uint32_t k = 0; k < tags[i].nSimpleTags; ++k) {
      Check(tags[i].SimpleTags[k].Name && tags[i].SimpleTags[k].Value);
      Touch(tags[i].SimpleTags[k].Name);
      Touch(tags[i].SimpleTags[k].Language);
    }
  mkv_GetAttachments(mf, &attachments, &n);
  for (unsigned i = 0; i < n; ++i) {
    Check(attachments[i].Position <= size - 1 && attachments[i].Length <= size - 1 - attachments[i].Position);
    Touch(attachments[i].Name);
    Touch(attachments[i].MimeType);
  }
  mkv_Close(mf);
  return 0;
}
