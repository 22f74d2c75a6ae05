// Chapters, tags and attachments: read into the file's tables while opening, kept until
// mkv_Close. Every record is appended to its table (zeroed) before it is filled, so an
// error part-way leaves a table that mkv_Close frees whole; texts and data read for a
// record that may still be dropped are held by CMkvBlock guards until it is kept.
#include <cstring>

#include "Engine/Plugins/MatroskaSplitter/mtlib/MatroskaFile.h"

namespace mtlib {
namespace {

// The values include the length marker bits of the ID, so 0xB6 is a one-byte ID and 0x73C4 a
// two-byte one.
enum : uint32_t {
  kIdEditionEntry = 0x45B9,
  kIdEditionUID = 0x45BC,
  kIdEditionFlagHidden = 0x45BD,
  kIdEditionFlagDefault = 0x45DB,
  kIdEditionFlagOrdered = 0x45DD,
  kIdChapterAtom = 0xB6,
  kIdChapterUID = 0x73C4,
  kIdChapterTimeStart = 0x91,
  kIdChapterTimeEnd = 0x92,
  kIdChapterFlagHidden = 0x98,
  kIdChapterFlagEnabled = 0x4598,
  kIdChapterSegmentUID = 0x6E67,
  kIdChapterTrack = 0x8F,
  kIdChapterTrackNumber = 0x89,
  kIdChapterDisplay = 0x80,
  kIdChapString = 0x85,
  kIdChapLanguage = 0x437C,
  kIdChapCountry = 0x437E,
  kIdChapProcess = 0x6944,
  kIdChapProcessCodecID = 0x6955,
  kIdChapProcessPrivate = 0x450D,
  kIdChapProcessCommand = 0x6911,
  kIdChapProcessTime = 0x6922,
  kIdChapProcessData = 0x6933,
  kIdTag = 0x7373,
  kIdTargets = 0x63C0,
  kIdTagTrackUID = 0x63C5,
  kIdTagChapterUID = 0x63C4,
  kIdTagAttachmentUID = 0x63C6,
  kIdTagEditionUID = 0x63C9,
  kIdSimpleTag = 0x67C8,
  kIdTagName = 0x45A3,
  kIdTagString = 0x4487,
  kIdTagLanguage = 0x447A,
  kIdTagDefault = 0x4484,
  kIdAttachedFile = 0x61A7,
  kIdFileName = 0x466E,
  kIdFileDescription = 0x467E,
  kIdFileMimeType = 0x4660,
  kIdFileUID = 0x46AE,
  kIdFileData = 0x465C,
};

// A zero clears the bit instead of leaving it alone, which matters for chapters: they start out
// enabled and a file can switch that off. When an element is repeated, its last value counts.
void setFlag(uint8_t* flags, uint8_t bit, uint64_t value) {
  if (value)
    *flags |= bit;
  else
    *flags &= uint8_t(~bit);
}

// The first occurrence of a text is kept; later ones are skipped.
void keepFirstText(MatroskaFile* mf, CMkvBlock& field, uint64_t size) {
  // A later text is left unread; the walk in ForEachChild moves past it.
  if (!field.get()) field.reset(readStringAlloc(mf, size));
}

// Data read as a text: the bytes kept (at most 1023) are what the length counts.
uint32_t keptLength(uint64_t size) { return uint32_t(size < kMaxTextBuffer - 1 ? size : kMaxTextBuffer - 1); }

// Frees what the record points to but not the record, which is either a local of parseProcess or
// an element of a chapter's table. Zeroing it afterwards leaves no pointer to freed memory.
void freeProcess(MatroskaFile* mf, ChapterProcess* p) {
  FreeBlock(mf, p->CodecPrivate);
  // The command data must go before the table that holds the pointers to it.
  for (uint32_t i = 0; i < p->nCommands; ++i) FreeBlock(mf, p->Commands[i].Command);
  FreeBlock(mf, p->Commands);
  std::memset(p, 0, sizeof *p);
}

void parseDisplay(MatroskaFile* mf, Chapter* ch, uint64_t end) {
  // The record is appended after the walk, so a display without a string leaves no empty entry in
  // the table. If reading raises, the guards free the texts read so far.
  CMkvBlock text(mf), language(mf), country(mf);
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t) {
    switch (id) {
      case kIdChapString: keepFirstText(mf, text, size); break;
      case kIdChapLanguage: keepFirstText(mf, language, size); break;
      case kIdChapCountry: keepFirstText(mf, country, size); break;
      default: break;
    }
  });
  if (!text.get()) return;  // a display says nothing without its string
  ChapterDisplay* d = ArrayAppend(mf, &ch->Display, &ch->nDisplay, &ch->nDisplaySize);
  // Ownership passes to the table here, after ArrayAppend has succeeded; had it raised, the guards
  // would still own the texts. Language and Country stay null when the display has none.
  d->String = static_cast<char*>(text.release());
  d->Language = static_cast<char*>(language.release());
  d->Country = static_cast<char*>(country.release());
}

void parseCommand(MatroskaFile* mf, ChapterProcess* p, uint64_t end) {
  uint32_t time = 0;
  CMkvBlock data(mf);
  uint32_t length = 0;
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t) {
    if (id == kIdChapProcessTime) {
      time = uint32_t(readUInt(mf, size));
    } else if (id == kIdChapProcessData && !data.get()) {
      data.reset(readStringAlloc(mf, size));
      // Set together with the data it measures. A later data element is ignored for both, so the
      // length keeps matching the bytes.
      length = keptLength(size);
    }
  });
  // A command without data is dropped, along with any time read for it.
  if (!data.get()) return;
  ChapterCommand* c = ArrayAppend(mf, &p->Commands, &p->nCommands, &p->nCommandsSize);
  c->Time = time;
  c->CommandLength = length;
  c->Command = data.release();
}

void parseProcess(MatroskaFile* mf, Chapter* ch, uint64_t end) {
  // The process is collected in a local record, since whether it is kept is known after the walk.
  // The guard frees its contents on an error and on the early return below.
  ChapterProcess p;
  std::memset(&p, 0, sizeof p);
  struct Guard {
    MatroskaFile* mf;
    ChapterProcess* p;
    ~Guard() { freeProcess(mf, p); }
  } guard{mf, &p};
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t start) {
    switch (id) {
      case kIdChapProcessCodecID: p.CodecID = uint32_t(readUInt(mf, size)); break;
      case kIdChapProcessPrivate:
        if (!p.CodecPrivate) {
          p.CodecPrivate = readStringAlloc(mf, size);
          p.CodecPrivateLength = keptLength(size);
        }
        break;
      case kIdChapProcessCommand: parseCommand(mf, &p, AddSat(start, size)); break;
      default: break;
    }
  });
  if (p.nCommands == 0) return;  // a process that does nothing is dropped
  ChapterProcess* kept = ArrayAppend(mf, &ch->Process, &ch->nProcess, &ch->nProcessSize);
  *kept = p;
  // The copy in the chapter's table now owns the pointers. Without the zeroing the guard would
  // free them on return and leave that copy dangling.
  std::memset(&p, 0, sizeof p);
}

// Cuts the tables' spare capacity down to their counts. It is called when the chapter's walk is
// over, because the tables may move and nothing may still point into them.
void shrinkChapter(MatroskaFile* mf, Chapter* ch) {
  ArrayReleaseMemory(mf, reinterpret_cast<void**>(&ch->Tracks), ch->nTracks, &ch->nTracksSize, sizeof(uint64_t));
  ArrayReleaseMemory(mf, reinterpret_cast<void**>(&ch->Display), ch->nDisplay, &ch->nDisplaySize,
                     sizeof(ChapterDisplay));
  ArrayReleaseMemory(mf, reinterpret_cast<void**>(&ch->Children), ch->nChildren, &ch->nChildrenSize, sizeof(Chapter));
}

void parseChapter(MatroskaFile* mf, Chapter* parent, uint64_t end, int depth) {
  // Deeper trees are not read: the recursion here and in DeleteChapter stays bounded.
  if (depth > kMaxChapterDepth) return;
  // The pointer stays good during the walk: nested atoms are appended to this chapter's own
  // Children, and its parent's table does not grow until this call has returned.
  Chapter* ch = ArrayAppend(mf, &parent->Children, &parent->nChildren, &parent->nChildrenSize);
  // A chapter counts as enabled unless the file says otherwise.
  ch->Flags = kMkvChapterEnabled;
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t start) {
    switch (id) {
      case kIdChapterUID: ch->UID = readUInt(mf, size); break;
      case kIdChapterTimeStart: ch->Start = readUInt(mf, size); break;
      case kIdChapterTimeEnd: ch->End = readUInt(mf, size); break;
      case kIdChapterFlagHidden: setFlag(&ch->Flags, kMkvChapterHidden, readUInt(mf, size)); break;
      case kIdChapterFlagEnabled: setFlag(&ch->Flags, kMkvChapterEnabled, readUInt(mf, size)); break;
      case kIdChapterSegmentUID:
        // A UID of another size is passed over and the field stays zero. The size test also keeps
        // the read within the 16-byte field.
        if (size == sizeof ch->SegmentUID && mf->io->IoRead(mf->io, ch->SegmentUID, 16) != 16) errorEOF(mf);
        break;
      case kIdChapterTrack:
        ForEachChild(mf, AddSat(start, size), [&](uint32_t tid, uint64_t tsize, uint64_t) {
          if (tid == kIdChapterTrackNumber) *ArrayAppend(mf, &ch->Tracks, &ch->nTracks, &ch->nTracksSize) =
              readUInt(mf, tsize);
        });
        break;
      case kIdChapterDisplay: parseDisplay(mf, ch, AddSat(start, size)); break;
      case kIdChapProcess: parseProcess(mf, ch, AddSat(start, size)); break;
      // The depth counts atoms from 1 directly under an edition; beyond kMaxChapterDepth the atom
      // and all below it are left out.
      case kIdChapterAtom: parseChapter(mf, ch, AddSat(start, size), depth + 1); break;
      default: break;
    }
  });
  shrinkChapter(mf, ch);
}

// A start or end made relative to the first block; a time before it becomes 0.
uint64_t relativeTime(uint64_t value, __int128 offset) {
  // Zero is kept as it is, so a time the file did not give stays zero even when the offset is
  // negative.
  if (value == 0) return 0;
  // Signed 128-bit arithmetic lets the result go below zero or above 64 bits before it is clamped.
  // With an offset of 500, 1500 becomes 1000 and 200 becomes 0. The upper clamp can apply with a
  // negative offset, which adds to the value.
  __int128 t = static_cast<__int128>(value) - offset;
  if (t < 0) return 0;
  if (t > static_cast<__int128>(UINT64_MAX)) return UINT64_MAX;
  return uint64_t(t);
}

// Shifts the whole tree below a chapter. The recursion is as deep as the tree that parseChapter
// built, so kMaxChapterDepth bounds it too.
void fixTimes(Chapter* ch, __int128 offset) {
  ch->Start = relativeTime(ch->Start, offset);
  ch->End = relativeTime(ch->End, offset);
  for (uint32_t i = 0; i < ch->nChildren; ++i) fixTimes(&ch->Children[i], offset);
}

void parseSimpleTag(MatroskaFile* mf, Tag* tag, uint64_t end) {
  CMkvBlock name(mf), value(mf), language(mf);
  uint8_t isDefault = 0;
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t) {
    switch (id) {
      case kIdTagName: keepFirstText(mf, name, size); break;
      case kIdTagString: keepFirstText(mf, value, size); break;
      case kIdTagLanguage: keepFirstText(mf, language, size); break;
      case kIdTagDefault: isDefault = readUInt(mf, size) ? 1 : 0; break;
      default: break;  // nested simple tags too
    }
  });
  // A tag needs both a name and a string. If one is missing the record is not made and the guards
  // free what was read; a missing language is kept as null.
  if (!name.get() || !value.get()) return;
  SimpleTag* st = ArrayAppend(mf, &tag->SimpleTags, &tag->nSimpleTags, &tag->nSimpleTagsSize);
  st->Name = static_cast<char*>(name.release());
  st->Value = static_cast<char*>(value.release());
  st->Language = static_cast<char*>(language.release());
  st->Default = isDefault;
}

// A copy of the element's text, or null when it cannot be allocated (no error).
char* copyTextOrNull(MatroskaFile* mf, uint64_t size) {
  char text[kMaxTextBuffer];
  // The text goes through a local buffer first, so the element is read the same way whether or not
  // the allocation works, and the copy is just as long as the text needs.
  readString(mf, size, text, sizeof text);
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(AllocOrNull(mf, n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

void parseAttachment(MatroskaFile* mf, uint64_t end) {
  CMkvBlock name(mf), description(mf), mime(mf);
  uint64_t uid = 0, position = 0, length = 0;
  bool haveData = false;
  ForEachChild(mf, end, [&](uint32_t id, uint64_t size, uint64_t start) {
    switch (id) {
      // Unlike the texts of tags and chapters, a repeated element replaces the earlier one.
      case kIdFileName: name.reset(copyTextOrNull(mf, size)); break;
      case kIdFileDescription: description.reset(copyTextOrNull(mf, size)); break;
      case kIdFileMimeType: mime.reset(copyTextOrNull(mf, size)); break;
      case kIdFileUID: uid = readUInt(mf, size); break;
      case kIdFileData:  // recorded, not read
        // Position is where the data starts in the file, after the element's header, so a caller
        // can read the attachment by itself with Position and Length.
        position = start;
        length = size;
        haveData = true;
        break;
      default: break;
    }
  });
  // An attachment without data gives no record; the guards free its texts.
  if (!haveData) return;
  Attachment* a = ArrayAppend(mf, &mf->Attachments, &mf->nAttachments, &mf->nAttachmentsSize);
  a->Position = position;
  a->Length = length;
  a->UID = uid;
  a->Name = static_cast<char*>(name.release());
  a->Description = static_cast<char*>(description.release());
  a->MimeType = static_cast<char*>(mime.release());
}

// True the first time an element of this kind is met; a later one is skipped.
bool firstOfItsKind(MatroskaFile* mf, uint64_t len, uint32_t seenFlag) {
  if (mf->seen & seenFlag) {
    skipbytes(mf, len);
    return false;
  }
  // The mark is set before anything is parsed, so a second element is skipped even if reading the
  // first one failed part-way.
  mf->seen |= seenFlag;
  return true;
}

}  // namespace

void parseChapters(MatroskaFile* mf, uint64_t len) {
  if (!firstOfItsKind(mf, len, kSeenChapters)) return;
  ForEachChild(mf, AddSat(filepos(mf), len), [&](uint32_t id, uint64_t size, uint64_t start) {
    if (id != kIdEditionEntry) return;
    // An edition is stored as a Chapter whose Children are its top atoms, which lets parseChapter,
    // fixTimes and DeleteChapter treat both alike. Its flags start at zero, whereas an atom starts
    // out enabled.
    Chapter* edition = ArrayAppend(mf, &mf->Chapters, &mf->nChapters, &mf->nChaptersSize);
    ForEachChild(mf, AddSat(start, size), [&](uint32_t cid, uint64_t csize, uint64_t cstart) {
      switch (cid) {
        case kIdEditionUID: edition->UID = readUInt(mf, csize); break;
        case kIdEditionFlagHidden: setFlag(&edition->Flags, kMkvChapterHidden, readUInt(mf, csize)); break;
        case kIdEditionFlagDefault: setFlag(&edition->Flags, kMkvChapterDefault, readUInt(mf, csize)); break;
        case kIdEditionFlagOrdered: setFlag(&edition->Flags, kMkvChapterOrdered, readUInt(mf, csize)); break;
        case kIdChapterAtom: parseChapter(mf, edition, AddSat(cstart, csize), 1); break;
        default: break;
      }
    });
    // The atoms have been trimmed by their own parseChapter calls; this trims the edition's
    // tables.
    shrinkChapter(mf, edition);
  });
}

void parseTags(MatroskaFile* mf, uint64_t len) {
  if (!firstOfItsKind(mf, len, kSeenTags)) return;
  ForEachChild(mf, AddSat(filepos(mf), len), [&](uint32_t id, uint64_t size, uint64_t start) {
    if (id != kIdTag) return;
    Tag* tag = ArrayAppend(mf, &mf->Tags, &mf->nTags, &mf->nTagsSize);
    ForEachChild(mf, AddSat(start, size), [&](uint32_t cid, uint64_t csize, uint64_t cstart) {
      if (cid == kIdTargets) {
        ForEachChild(mf, AddSat(cstart, csize), [&](uint32_t tid, uint64_t tsize, uint64_t) {
          uint32_t kind;
          switch (tid) {
            case kIdTagTrackUID: kind = kMkvTargetTrack; break;
            case kIdTagChapterUID: kind = kMkvTargetChapter; break;
            case kIdTagAttachmentUID: kind = kMkvTargetAttachment; break;
            case kIdTagEditionUID: kind = kMkvTargetEdition; break;
            // Other children of Targets return before the append, so they add no entry.
            default: return;
          }
          // Targets are collected as a flat list of kind and UID, so one tag may name several
          // tracks, chapters, editions or attachments.
          Target* t = ArrayAppend(mf, &tag->Targets, &tag->nTargets, &tag->nTargetsSize);
          t->Type = kind;
          t->UID = readUInt(mf, tsize);
        });
      } else if (cid == kIdSimpleTag) {
        parseSimpleTag(mf, tag, AddSat(cstart, csize));
      }
    });
  });
}

void parseAttachments(MatroskaFile* mf, uint64_t len) {
  if (!firstOfItsKind(mf, len, kSeenAttachments)) return;
  ForEachChild(mf, AddSat(filepos(mf), len), [&](uint32_t id, uint64_t size, uint64_t start) {
    if (id == kIdAttachedFile) parseAttachment(mf, AddSat(start, size));
  });
}

// Needs the chapters, the segment's time scale and the first block's timecode to have been read,
// and must run once: a second call would subtract the offset again.
void fixChapterTimes(MatroskaFile* mf) {
  // Timecode units times the scale give nanoseconds, the unit of chapter times. A first timecode
  // of 500 at a scale of 1000000 is 500000000, so a chapter at 2.5 s moves to 2.0 s.
  const __int128 offset = static_cast<__int128>(mf->firstTimecode) * static_cast<__int128>(mf->Seg.TimecodeScale);
  for (uint32_t i = 0; i < mf->nChapters; ++i) fixTimes(&mf->Chapters[i], offset);
}

// Works from the inside out, because the pointers to the texts are stored in the tables. Pointers
// and counts are reset after each table, so a second call finds nothing to free.
void freeChaptersTagsAttachments(MatroskaFile* mf) {
  for (uint32_t i = 0; i < mf->nChapters; ++i) DeleteChapter(mf, &mf->Chapters[i]);
  FreeBlock(mf, mf->Chapters);
  mf->Chapters = nullptr;
  mf->nChapters = mf->nChaptersSize = 0;
  for (uint32_t i = 0; i < mf->nTags; ++i) {
    Tag* t = &mf->Tags[i];
    for (uint32_t k = 0; k < t->nSimpleTags; ++k) {
      FreeBlock(mf, t->SimpleTags[k].Name);
      FreeBlock(mf, t->SimpleTags[k].Value);
      FreeBlock(mf, t->SimpleTags[k].Language);
    }
    FreeBlock(mf, t->SimpleTags);
    FreeBlock(mf, t->Targets);
  }
  FreeBlock(mf, mf->Tags);
  mf->Tags = nullptr;
  mf->nTags = mf->nTagsSize = 0;
  for (uint32_t i = 0; i < mf->nAttachments; ++i) {
    FreeBlock(mf, mf->Attachments[i].Name);
    FreeBlock(mf, mf->Attachments[i].Description);
    FreeBlock(mf, mf->Attachments[i].MimeType);
  }
  FreeBlock(mf, mf->Attachments);
  mf->Attachments = nullptr;
  mf->nAttachments = mf->nAttachmentsSize = 0;
}

}  // namespace mtlib

using namespace mtlib;

// Frees what a chapter owns, its nested chapters included, but not the Chapter itself: it is an
// element of its parent's table or of mf->Chapters, and the owner of that table frees it.
void DeleteChapter(MatroskaFile* mf, Chapter* ch) {
  if (!mf || !ch) return;
  for (uint32_t i = 0; i < ch->nDisplay; ++i) {
    FreeBlock(mf, ch->Display[i].String);
    FreeBlock(mf, ch->Display[i].Language);
    FreeBlock(mf, ch->Display[i].Country);
  }
  FreeBlock(mf, ch->Display);
  FreeBlock(mf, ch->Tracks);
  for (uint32_t i = 0; i < ch->nProcess; ++i) freeProcess(mf, &ch->Process[i]);
  FreeBlock(mf, ch->Process);
  // Children are emptied before the table that holds them is freed.
  for (uint32_t i = 0; i < ch->nChildren; ++i) DeleteChapter(mf, &ch->Children[i]);
  FreeBlock(mf, ch->Children);
  // The cleared pointers and counts leave an empty chapter, so deleting it again does no harm.
  ch->Display = nullptr;
  ch->Tracks = nullptr;
  ch->Process = nullptr;
  ch->Children = nullptr;
  ch->nDisplay = ch->nDisplaySize = ch->nTracks = ch->nTracksSize = 0;
  ch->nProcess = ch->nProcessSize = ch->nChildren = ch->nChildrenSize = 0;
}

// Hands out the file's own table, not a copy, so the caller must not free it or use it after
// mkv_Close. Either output may be null, and a null mf gives a null table and a count of 0.
void mkv_GetChapters(MatroskaFile* mf, Chapter** chapters, unsigned int* count) {
  if (chapters) *chapters = mf ? mf->Chapters : nullptr;
  if (count) *count = mf ? mf->nChapters : 0;
}

// The table stays the file's property, as with the chapters. A tag may have no simple tags or no
// targets, so a caller has to go by the counts in the record.
void mkv_GetTags(MatroskaFile* mf, Tag** tags, unsigned int* count) {
  if (tags) *tags = mf ? mf->Tags : nullptr;
  if (count) *count = mf ? mf->nTags : 0;
}

// The records describe the attachments without their contents. Name, Description and MimeType can
// be null, either because the file lacks them or because memory ran out while they were copied.
void mkv_GetAttachments(MatroskaFile* mf, Attachment** attachments, unsigned int* count) {
  if (attachments) *attachments = mf ? mf->Attachments : nullptr;
  if (count) *count = mf ? mf->nAttachments : 0;
}
