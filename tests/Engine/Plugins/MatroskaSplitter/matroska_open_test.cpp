// Opening Matroska files: the opening rules on tiny hand-made files, an mkvmerge file
// with chapters, tags and an attachment against mkvinfo's listing, the corrected duration
// against ffprobe, and memory: a thousand opens, every allocation refused in turn.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>

#include "tests/Engine/Plugins/MatroskaSplitter/MkvTestSupport.h"

using namespace mkvtest;

// Runs during static initialisation, because gtest wants global environments registered before the
// tests start. gtest takes ownership of the object, so nothing here deletes it.
static auto* const kEnv = ::testing::AddGlobalTestEnvironment(new velmora::test::ServicesEnvironment);

namespace {

// One millisecond in nanoseconds, the unit of frame times and durations. It is signed so that
// differences of packet times can be scaled; comparisons with unsigned chapter times cast it.
constexpr int64_t kMs = 1000000;

// Null becomes "-", the same mark the mkvinfo side passes to Get() for an absent line, so a
// missing string compares equal in both listings.
std::string Text(const char* s) { return s ? s : "-"; }

// ---- Canonical listings, built from the parser and from mkvinfo alike ----

std::string TrackLine(const TrackInfo* t) {
  std::ostringstream o;
  // The casts make narrow integer fields print as numbers, since a stream writes an unsigned char
  // as a character. Only the low four flag bits are listed, so a higher bit cannot upset the
  // comparison with the four flags MkvinfoListing puts together.
  o << "track " << unsigned(t->Number) << " uid " << t->UID << " type " << unsigned(t->TrackType) << " codec "
    << t->CodecID << " language " << t->Language << " private " << t->CodecPrivateSize << " duration "
    << t->DefaultDuration << " flags " << unsigned(t->Flags & 0x0F);
  // Wording and order here must match MkvinfoListing to the letter, as the listings are compared
  // as text. This side decides by track type, the other by whether a "Video track" node exists.
  if (t->TrackType == kMkvTrackVideo)
    o << " pixels " << t->AV.Video.PixelWidth << "x" << t->AV.Video.PixelHeight << " display "
      << t->AV.Video.DisplayWidth << "x" << t->AV.Video.DisplayHeight;
  if (t->TrackType == kMkvTrackAudio)
    o << " rate " << mkv_TruncFloat(t->AV.Audio.SamplingFrequency) << " channels "
      << unsigned(t->AV.Audio.Channels) << " bits " << unsigned(t->AV.Audio.BitDepth);
  return o.str() + "\n";
}

// Depth sets both the indent and the word: 0 is an edition, anything deeper a chapter. An edition
// with one chapter gives "edition uid ..." and then " chapter uid ..." with one leading space.
// Text is appended to *out, so successive editions accumulate in one string.
void ChapterLines(const Chapter& c, int depth, std::string* out) {
  std::ostringstream o;
  o << std::string(size_t(depth), ' ') << (depth ? "chapter" : "edition") << " uid " << c.UID << " start " << c.Start
    << " end " << c.End << " flags " << unsigned(c.Flags) << " tracks";
  for (uint32_t i = 0; i < c.nTracks; ++i) o << " " << c.Tracks[i];
  o << "\n";
  for (uint32_t i = 0; i < c.nDisplay; ++i)
    o << std::string(size_t(depth) + 1, ' ') << "display " << Text(c.Display[i].String) << " | "
      << Text(c.Display[i].Language) << " | " << Text(c.Display[i].Country) << "\n";
  *out += o.str();
  // Recursion comes after this record's own text is appended, so a parent precedes its children,
  // the order InfoChapterLines also produces.
  for (uint32_t i = 0; i < c.nChildren; ++i) ChapterLines(c.Children[i], depth + 1, out);
}

// A target is written as its numeric type and UID, for example "0:1" for track UID 1.
// MkvinfoListing translates mkvinfo's labels to the same numbers.
std::string TagLines(const Tag& t) {
  std::ostringstream o;
  o << "tag";
  for (uint32_t i = 0; i < t.nTargets; ++i) o << " " << t.Targets[i].Type << ":" << t.Targets[i].UID;
  o << "\n";
  for (uint32_t i = 0; i < t.nSimpleTags; ++i)
    o << " " << t.SimpleTags[i].Name << " = " << t.SimpleTags[i].Value << " | " << Text(t.SimpleTags[i].Language)
      << "\n";
  return o.str();
}

// Position is left out of the line; the mkvmerge test checks it by reading the bytes found there.
std::string AttachmentLine(const Attachment& a) {
  std::ostringstream o;
  o << "attachment " << Text(a.Name) << " | " << Text(a.MimeType) << " | " << Text(a.Description) << " uid " << a.UID
    << " size " << a.Length << "\n";
  return o.str();
}

// Keeping the four tables apart lets a failed comparison show which one differs. A change of
// format in one builder needs the same change in the other.
struct Listing {
  std::string tracks, chapters, tags, attachments;
};

Listing ParserListing(MatroskaFile* mf) {
  Listing l;
  for (unsigned i = 0; i < mkv_GetNumTracks(mf); ++i) l.tracks += TrackLine(mkv_GetTrackInfo(mf, i));
  // The getters hand out the parser's own tables, which mkv_Close releases, so nothing is freed
  // here and the pointers are good only while mf is open.
  Chapter* chapters;
  Tag* tags;
  Attachment* attachments;
  unsigned n;
  mkv_GetChapters(mf, &chapters, &n);
  for (unsigned i = 0; i < n; ++i) ChapterLines(chapters[i], 0, &l.chapters);
  mkv_GetTags(mf, &tags, &n);
  for (unsigned i = 0; i < n; ++i) l.tags += TagLines(tags[i]);
  mkv_GetAttachments(mf, &attachments, &n);
  for (unsigned i = 0; i < n; ++i) l.attachments += AttachmentLine(attachments[i]);
  return l;
}

// One line of mkvinfo's listing: depth (the column of "+"), label and value.
struct InfoNode {
  size_t depth;
  std::string label, value;
  // The tree holds its nodes by value, so adding a child can move its siblings in memory.
  // ParseMkvinfo depends on knowing when that may happen.
  std::vector<InfoNode> children;
  // Looks at direct children only and returns the first match, or null. Labels that can repeat,
  // such as "Track" or "Simple", need a loop over children instead.
  const InfoNode* Find(const std::string& label) const {
    for (const InfoNode& c : children)
      if (c.label == label) return &c;
    return nullptr;
  }
  // The caller's absent value stands in for a line mkvinfo did not print, usually the element's
  // default. A line that is present without a value gives an empty string, not the absent value.
  std::string Get(const std::string& label, const std::string& absent) const {
    const InfoNode* n = Find(label);
    return n ? n->value : absent;
  }
};

// Builds the tree in one pass, using nothing but each line's indentation to find its parent.
InfoNode ParseMkvinfo(const std::string& text) {
  // Group 1 is the run of bars and spaces before "+", group 2 the text. Group 2 is lazy so that a
  // trailing " at 0x..." position falls to the optional part and is dropped. The pattern is static
  // because compiling a regex is slow.
  static const std::regex line(R"(^([| ]*)\+ (.*?)(?: at 0x[0-9a-f]+)?$)");
  InfoNode root{0, "root", "", {}};
  // The path from the root to the latest node. Its pointers stay valid because only the children
  // of stack.back() grow, and any of those that were on the stack have been popped by then.
  std::vector<InfoNode*> stack{&root};
  std::istringstream in(text);
  for (std::string s; std::getline(in, s);) {
    std::smatch m;
    if (!std::regex_match(s, m, line)) continue;
    // Adding 1 keeps every line deeper than the root's 0: a "+" in column 0 gives depth 1, and "|
    // + Track number: 1" gives 4.
    InfoNode node{size_t(m[1].length()) + 1, m[2].str(), "", {}};
    // Splits at the first ": " only, so "String: a: b" has the value "a: b". Text without a colon
    // is all label and its value stays empty.
    size_t colon = node.label.find(": ");
    if (colon != std::string::npos) {
      node.value = node.label.substr(colon + 2);
      node.label.resize(colon);
    }
    while (stack.size() > 1 && stack.back()->depth >= node.depth) stack.pop_back();
    // After the pops the top is the nearest earlier line with a smaller depth. For depths 1, 2, 3,
    // 2 the last line pops the 3 and the first 2 and lands under the 1.
    stack.back()->children.push_back(node);
    // Points at the copy inside the tree, not at the local node, which ends with this iteration;
    // later children must be attached to the copy.
    stack.push_back(&stack.back()->children.back());
  }
  return root;
}

// The example gives 1 * 1000000000 + 500000000 = 1500000000. The fraction is read as a whole
// number of nanoseconds, so it needs all nine digits unless it is zero. Fields that do not parse
// stay 0.
uint64_t Nanoseconds(const std::string& hms) {  // 00:00:01.500000000
  unsigned h = 0, m = 0, s = 0;
  unsigned long long ns = 0;
  std::sscanf(hms.c_str(), "%u:%u:%u.%llu", &h, &m, &s, &ns);
  return ((uint64_t(h) * 60 + m) * 60 + s) * 1000000000ull + ns;
}

// Drops whatever follows the number in a value, so "1 (note)" gives "1". With no space, find()
// returns npos and the whole string is kept.
std::string FirstWord(const std::string& s) { return s.substr(0, s.find(' ')); }

// Writes the same text as ChapterLines from mkvinfo's nodes. Editions and chapters use different
// labels, hence the branches on depth.
void InfoChapterLines(const InfoNode& c, int depth, std::string* out) {
  std::ostringstream o;
  unsigned flags = 0;
  if (depth == 0) {
    flags |= c.Get("Edition flag hidden", "0") == "1" ? kMkvChapterHidden : 0;
    flags |= c.Get("Edition flag default", "0") == "1" ? kMkvChapterDefault : 0;
    flags |= c.Get("Edition flag ordered", "0") == "1" ? kMkvChapterOrdered : 0;
  } else {
    flags |= c.Get("Chapter flag hidden", "0") == "1" ? kMkvChapterHidden : 0;
    // An absent enabled flag counts as set, while an absent hidden flag counts as clear, so a
    // chapter with neither line lists as enabled only.
    flags |= c.Get("Chapter flag enabled", "1") == "1" ? kMkvChapterEnabled : 0;
  }
  // An edition has no times of its own and lists 0 for both. Chapter times are taken as mkvinfo
  // prints them, without subtracting the first block's time as the parser does, so the listings
  // can agree only for a file whose first block is at 0.
  o << std::string(size_t(depth), ' ') << (depth ? "chapter" : "edition") << " uid "
    << c.Get(depth ? "Chapter UID" : "Edition UID", "0") << " start "
    << (depth ? Nanoseconds(c.Get("Chapter time start", "0:0:0.0")) : 0) << " end "
    << (depth ? Nanoseconds(c.Get("Chapter time end", "0:0:0.0")) : 0) << " flags " << flags << " tracks";
  if (const InfoNode* t = c.Find("Chapter track"))
    for (const InfoNode& n : t->children)
      if (n.label == "Chapter track number") o << " " << n.value;
  o << "\n";
  // Displays and nested atoms are gathered in two separate passes, so displays come first whatever
  // their order in the file, as in ChapterLines.
  for (const InfoNode& d : c.children)
    if (d.label == "Chapter display")
      o << std::string(size_t(depth) + 1, ' ') << "display " << d.Get("Chapter string", "-") << " | "
        << d.Get("Chapter language", "-") << " | " << d.Get("Chapter country", "-") << "\n";
  *out += o.str();
  for (const InfoNode& n : c.children)
    if (n.label == "Chapter atom") InfoChapterLines(n, depth + 1, out);
}

Listing MkvinfoListing(const InfoNode& root) {
  Listing l;
  const InfoNode* segment = root.Find("Segment");
  // Without a segment the listing stays empty; the caller asserts that it has chapters and tags,
  // so two empty listings cannot pass as a match.
  if (!segment) return l;
  for (const InfoNode& top : segment->children) {
    if (top.label == "Tracks") {
      for (const InfoNode& t : top.children) {
        if (t.label != "Track") continue;
        std::ostringstream o;
        const std::string kind = t.Get("Track type", "");
        // These three flags count as set when mkvinfo prints no line for them. kMkvTrackDecodeAll
        // is not looked up at all: the parser is expected to report it for each track.
        unsigned flags = (t.Get("\"Enabled\" flag", "1") == "1" ? kMkvTrackEnabled : 0) |
                         (t.Get("\"Default track\" flag", "1") == "1" ? kMkvTrackDefault : 0) |
                         (t.Get("\"Lacing\" flag", "1") == "1" ? kMkvTrackLacing : 0) | kMkvTrackDecodeAll;
        // Track types are turned into the parser's numbers, with 0 for any other kind. The private
        // data value reads like "size 40", so skipping 5 characters leaves "40"; the fallback
        // "size 0" has the same prefix to keep that offset valid.
        o << "track " << FirstWord(t.Get("Track number", "")) << " uid " << t.Get("Track UID", "0") << " type "
          << (kind == "video" ? 1 : kind == "audio" ? 2 : kind == "subtitles" ? 17 : 0) << " codec "
          << t.Get("Codec ID", "") << " language " << t.Get("Language", "eng") << " private "
          << std::atoi(t.Get("Codec's private data", "size 0").c_str() + 5) << " duration "
          << Nanoseconds(FirstWord(t.Get("Default duration", "0:0:0.0"))) << " flags " << flags;
        // A display size that is not listed falls back to the pixel size, so the parser must have
        // filled in the same default.
        if (const InfoNode* v = t.Find("Video track"))
          o << " pixels " << v->Get("Pixel width", "0") << "x" << v->Get("Pixel height", "0") << " display "
            << v->Get("Display width", v->Get("Pixel width", "0")) << "x"
            << v->Get("Display height", v->Get("Pixel height", "0"));
        if (const InfoNode* a = t.Find("Audio track"))
          o << " rate " << a->Get("Sampling frequency", "8000") << " channels " << a->Get("Channels", "1")
            << " bits " << a->Get("Bit depth", "0");
        l.tracks += o.str() + "\n";
      }
    } else if (top.label == "Chapters") {
      for (const InfoNode& e : top.children)
        if (e.label == "Edition entry") InfoChapterLines(e, 0, &l.chapters);
    } else if (top.label == "Tags") {
      for (const InfoNode& t : top.children) {
        if (t.label != "Tag") continue;
        std::ostringstream o;
        o << "tag";
        if (const InfoNode* targets = t.Find("Targets"))
          for (const InfoNode& n : targets->children) {
            // The numbers must equal the parser's target types, which TagLines prints. Other lines
            // under "Targets" get -1 and are left out.
            int kind = n.label == "Track UID"        ? 0
                       : n.label == "Chapter UID"    ? 1
                       : n.label == "Attachment UID" ? 2
                       : n.label == "Edition UID"    ? 3
                                                     : -1;
            if (kind >= 0) o << " " << kind << ":" << n.value;
          }
        o << "\n";
        // Only simple tags directly under the tag are listed; nested ones are not, since the
        // parser skips them too.
        for (const InfoNode& s : t.children)
          if (s.label == "Simple")
            o << " " << s.Get("Name", "") << " = " << s.Get("String", "") << " | " << s.Get("Tag language", "-")
              << "\n";
        l.tags += o.str();
      }
    } else if (top.label == "Attachments") {
      // The same line as AttachmentLine writes, with the size again taken from after "size ".
      for (const InfoNode& a : top.children)
        if (a.label == "Attached")
          l.attachments += "attachment " + a.Get("File name", "-") + " | " + a.Get("MIME type", "-") + " | " +
                           a.Get("File description", "-") + " uid " + a.Get("File UID", "0") + " size " +
                           std::to_string(std::atoi(a.Get("File data", "size 0").c_str() + 5)) + "\n";
    }
  }
  return l;
}

}  // namespace

TEST(MatroskaOpen, OpeningRulesOnSmallFiles) {
  struct Row {
    const char* file;
    const char* message;  // null: the file opens
    // Runs only for a file that opened, and may be empty when opening is the whole test. It also
    // receives the stream, because a frame gives a place in the file and its bytes must be read
    // from there.
    std::function<void(MatroskaFile*, InputStream*)> check;
  } rows[] = {
      {"open_no_ebml.mkv", "First element in file is not EBML", nullptr},
      {"open_webm.mkv", "Unsupported DocType: webm", nullptr},
      {"open_read_version_3.mkv", "File requires version 3 Matroska parser", nullptr},
      {"open_read_version_1.mkv", nullptr, nullptr},
      {"open_unknown_size.mkv", nullptr,
       [](MatroskaFile* mf, InputStream*) {
         // All bits set marks a segment whose end is not known; the frames must still be found by
         // reading on.
         EXPECT_EQ(mkv_GetSegmentTop(mf), ~uint64_t(0));
         std::vector<Frame> frames = ReadAllFrames(mf);
         ASSERT_EQ(frames.size(), 2u);
         EXPECT_EQ(frames[1].start, 100 * kMs);
       }},
      {"open_chained_seekheads.mkv", nullptr,
       [](MatroskaFile* mf, InputStream* io) {
         // An ASSERT in these lambdas returns from the lambda alone, so the remaining rows still
         // run.
         ASSERT_EQ(mkv_GetNumTracks(mf), 1u);  // the Tracks are named only by the second SeekHead
         std::vector<Frame> frames = ReadAllFrames(mf);
         ASSERT_EQ(frames.size(), 1u);
         EXPECT_EQ(FrameBytes(io, frames[0]), "frame");
       }},
      {"open_seekhead_self.mkv", nullptr,
       [](MatroskaFile* mf, InputStream*) {
         EXPECT_EQ(mkv_GetNumTracks(mf), 1u);
         EXPECT_EQ(ReadAllFrames(mf).size(), 1u);
       }},
      {"open_32_tracks.mkv", nullptr, [](MatroskaFile* mf, InputStream*) { EXPECT_EQ(mkv_GetNumTracks(mf), 32u); }},
      {"open_33_tracks.mkv", "Too many tracks.", nullptr},
      {"open_duplicate_uid.mkv", nullptr,
       [](MatroskaFile* mf, InputStream*) {
         // Of two tracks with one UID the first is kept and the later one ignored, which the codec
         // name shows.
         ASSERT_EQ(mkv_GetNumTracks(mf), 1u);
         EXPECT_STREQ(mkv_GetTrackInfo(mf, 0)->CodecID, "A_FIRST");
         EXPECT_STREQ(mkv_GetTrackInfo(mf, 0)->Language, "eng");
       }},
      {"open_scale_zero.mkv", "Segment timecode scale is zero", nullptr},
      {"open_no_info.mkv", "Couldn't find SegmentInfo", nullptr},
      {"open_no_cluster.mkv", nullptr,
       [](MatroskaFile* mf, InputStream*) {
         EXPECT_EQ(mkv_GetNumTracks(mf), 1u);
         EXPECT_TRUE(ReadAllFrames(mf).empty());
       }},
      {"open_uid_8_bytes.mkv", "SegmentUID size is not 16 bytes", nullptr},
      {"open_first_block_5000.mkv", nullptr,
       [](MatroskaFile* mf, InputStream*) {
         // The half millisecond must survive: 2500500000 ns is 2500.5 ms. Times count from the
         // first block, so the only frame starts at 0.
         EXPECT_EQ(mkv_GetFileInfo(mf)->Duration, 2500500000u);
         std::vector<Frame> frames = ReadAllFrames(mf);
         ASSERT_EQ(frames.size(), 1u);
         EXPECT_EQ(frames[0].start, 0);
       }},
      {"open_comp_algo_1.mkv", "Unsupported compression algorithm: 1", nullptr},
      {"open_private_zlib.mkv", nullptr,
       [](MatroskaFile* mf, InputStream*) {
         const TrackInfo* t = mkv_GetTrackInfo(mf, 0);
         ASSERT_EQ(t->CodecPrivateSize, 3000u);
         const unsigned char* p = static_cast<const unsigned char*>(t->CodecPrivate);
         // A pattern of period 251 does not line up with power-of-two buffer sizes, so a block
         // unpacked to the wrong place shows up. ASSERT stops at the first wrong byte instead of
         // reporting thousands.
         for (unsigned i = 0; i < 3000; ++i) ASSERT_EQ(p[i], i % 251) << i;
       }},
      {"open_private_bomb.mkv", "invalid compressed data in CodecPrivate", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    OpenedFixture f(row.file);
    if (row.message) {
      EXPECT_EQ(f.mf, nullptr);
      EXPECT_STREQ(f.message, row.message);
    } else {
      // Unlike the asserts inside the checks, this one ends the whole test, since a null file
      // cannot be passed on.
      ASSERT_NE(f.mf, nullptr) << f.message;
      if (row.check) row.check(f.mf, &f.file.io);
    }
  }
}

TEST(MatroskaOpen, MkvmergeFileReadsAsMkvinfoListsIt) {
  OpenedFixture f("marked.mkv");
  ASSERT_NE(f.mf, nullptr) << f.message;
  Listing got = ParserListing(f.mf);
  Listing want = MkvinfoListing(ParseMkvinfo(ReadFileBytes(FixtureDir() + "/marked.mkvinfo")));
  // Guards against a listing that failed to parse, which would otherwise make the comparisons
  // below say little.
  ASSERT_FALSE(want.chapters.empty());
  ASSERT_FALSE(want.tags.empty());
  EXPECT_EQ(got.tracks, want.tracks);
  EXPECT_EQ(got.chapters, want.chapters);
  EXPECT_EQ(got.tags, want.tags);
  EXPECT_EQ(got.attachments, want.attachments);
  // The attachment's position is where its bytes are.
  Attachment* a;
  unsigned n;
  mkv_GetAttachments(f.mf, &a, &n);
  ASSERT_EQ(n, 1u);
  std::string note = ReadFileBytes(FixtureDir() + "/marked.note");
  std::string bytes(size_t(a->Length), '\0');
  // Reads through the stream the parser used, at an absolute position, and demands the full length
  // before the contents are compared.
  ASSERT_EQ(VelmoraRead(&f.file.io, a->Position, bytes.data(), int(bytes.size())), int(bytes.size()));
  EXPECT_EQ(bytes, note);
}

TEST(MatroskaOpen, ChaptersTagsAndAttachmentsOfAHandMadeFile) {
  OpenedFixture f("chapters.mkv");
  ASSERT_NE(f.mf, nullptr) << f.message;
  Chapter* editions;
  unsigned n;
  mkv_GetChapters(f.mf, &editions, &n);
  ASSERT_EQ(n, 2u);
  const Chapter& e = editions[0];
  EXPECT_EQ(e.UID, 1234u);
  EXPECT_EQ(e.Flags, kMkvChapterDefault | kMkvChapterOrdered);
  ASSERT_EQ(e.nChildren, 2u);
  // The first block is at 2 s: 10 s and 12 s become 8 s and 10 s; 1 s (before it) 0.
  const Chapter& c = e.Children[0];
  EXPECT_EQ(c.UID, 11u);
  EXPECT_EQ(c.Start, 8000 * uint64_t(kMs));
  EXPECT_EQ(c.End, 10000 * uint64_t(kMs));
  EXPECT_EQ(c.Flags, kMkvChapterEnabled | kMkvChapterHidden);
  ASSERT_EQ(c.nTracks, 2u);
  EXPECT_EQ(c.Tracks[1], 2u);
  // The bytes 0 to 15 show that all 16 are copied in order.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(c.SegmentUID[i], char(i));
  // The first string of a display is kept; a display without a string is dropped; a
  // long string keeps 1023 characters.
  ASSERT_EQ(c.nDisplay, 2u);
  EXPECT_STREQ(c.Display[0].String, "Intro");
  EXPECT_STREQ(c.Display[0].Language, "eng");
  EXPECT_STREQ(c.Display[0].Country, "gb");
  // Comparing as std::string also checks that the terminator sits right after the 1023rd
  // character.
  EXPECT_EQ(std::string(c.Display[1].String), std::string(1023, 'L'));
  EXPECT_EQ(c.Display[1].Language, nullptr);
  // Of two processes only the one with a command that has data is kept.
  ASSERT_EQ(c.nProcess, 1u);
  EXPECT_EQ(c.Process[0].CodecID, 1u);
  ASSERT_EQ(c.Process[0].CodecPrivateLength, 4u);
  EXPECT_EQ(std::memcmp(c.Process[0].CodecPrivate, "priv", 4), 0);
  ASSERT_EQ(c.Process[0].nCommands, 1u);
  EXPECT_EQ(c.Process[0].Commands[0].Time, 2u);
  ASSERT_EQ(c.Process[0].Commands[0].CommandLength, 3u);
  EXPECT_EQ(std::memcmp(c.Process[0].Commands[0].Command, "go!", 3), 0);
  ASSERT_EQ(c.nChildren, 1u);
  EXPECT_EQ(c.Children[0].UID, 111u);
  EXPECT_EQ(c.Children[0].Start, 0u);
  const Chapter& second = e.Children[1];
  EXPECT_EQ(second.Flags, 0);  // disabled
  EXPECT_EQ(second.SegmentUID[0], 0);  // a SegmentUID of 5 bytes is skipped
  // A chain of 40 nested chapters keeps the first 32 levels.
  EXPECT_EQ(editions[1].Flags, kMkvChapterHidden);
  int depth = 0;
  // Counts steps down from the edition, which is not itself a level, so 32 steps mean 32 chapters
  // kept.
  for (const Chapter* p = &editions[1]; p->nChildren; p = &p->Children[0]) ++depth;
  EXPECT_EQ(depth, 32);

  Tag* tags;
  mkv_GetTags(f.mf, &tags, &n);
  ASSERT_EQ(n, 2u);
  ASSERT_EQ(tags[0].nTargets, 4u);
  const std::pair<uint32_t, uint64_t> targets[] = {{kMkvTargetTrack, 1}, {kMkvTargetChapter, 11},
                                                    {kMkvTargetAttachment, 77}, {kMkvTargetEdition, 1234}};
  // The order matters as well: targets keep the order in which the file gives them.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tags[0].Targets[i].Type, targets[i].first);
    EXPECT_EQ(tags[0].Targets[i].UID, targets[i].second);
  }
  ASSERT_EQ(tags[0].nSimpleTags, 2u);  // the one without a value is dropped
  EXPECT_STREQ(tags[0].SimpleTags[0].Name, "TITLE");
  EXPECT_STREQ(tags[0].SimpleTags[0].Value, "Edge file");
  EXPECT_STREQ(tags[0].SimpleTags[0].Language, "ger");
  EXPECT_EQ(tags[0].SimpleTags[0].Default, 1);
  EXPECT_STREQ(tags[0].SimpleTags[1].Name, "OUTER");  // its nested simple tag is skipped
  EXPECT_EQ(tags[1].nSimpleTags, 0u);

  Attachment* a;
  mkv_GetAttachments(f.mf, &a, &n);
  ASSERT_EQ(n, 1u);  // the attached file without data adds nothing
  EXPECT_STREQ(a->Name, "note.txt");
  EXPECT_STREQ(a->MimeType, "text/plain");
  EXPECT_STREQ(a->Description, "A note");
  EXPECT_EQ(a->UID, 77u);
  std::string bytes(size_t(a->Length), '\0');
  ASSERT_EQ(VelmoraRead(&f.file.io, a->Position, bytes.data(), int(bytes.size())), int(bytes.size()));
  EXPECT_EQ(bytes, "attached bytes, never read by the parser");

  // DeleteChapter frees a tree and leaves an empty record (mkv_Close frees the rest).
  DeleteChapter(f.mf, &editions[0]);
  // The references e and c lead into this tree, so every check through them has to come before the
  // deletion. A zero count and null pointer keep a later walk, such as the one in mkv_Close, away
  // from the freed children.
  EXPECT_EQ(editions[0].nChildren, 0u);
  EXPECT_EQ(editions[0].Children, nullptr);
}

// The corrected duration is the end of the last video frame counted from the first block
// (ffprobe's packets, in file order, give both), and lies within one video frame of
// ffprobe's duration: that is the muxer's own figure (mkvmerge: the longest track; ffmpeg:
// the video's end from time 0), which no one rule meets exactly for both.
TEST(MatroskaOpen, CorrectedDurationAgainstFfprobe) {
  for (const char* name : {"ffmpeg", "simple", "marked"}) {
    SCOPED_TRACE(name);
    OpenedFixture f(std::string(name) + ".mkv");
    ASSERT_NE(f.mf, nullptr) << f.message;
    // Track 0 is taken to be ffprobe's stream 0, which the packet loop below relies on.
    const TrackInfo* video = mkv_GetTrackInfo(f.mf, 0);
    ASSERT_EQ(video->TrackType, kMkvTrackVideo);
    std::istringstream packets(ReadFileBytes(FixtureDir() + "/" + name + ".packets"));
    // INT64_MIN means nothing seen yet. The first time is that of the first packet in file order,
    // whatever its stream, while the last video time is a maximum, because reordered frames need
    // not be stored in order of display.
    int64_t firstMs = INT64_MIN, lastVideoMs = INT64_MIN;
    for (std::string line; std::getline(packets, line);) {
      unsigned stream = 0;
      long long pts = 0;
      // Lines that do not begin with a stream number and a time are passed over, so a packet
      // without a numeric time has no effect.
      if (std::sscanf(line.c_str(), "%u,%lld,", &stream, &pts) != 2) continue;
      if (firstMs == INT64_MIN) firstMs = pts;
      if (stream == 0) lastVideoMs = std::max<int64_t>(lastVideoMs, pts);
    }
    const int64_t duration = int64_t(mkv_GetFileInfo(f.mf)->Duration);
    const int64_t frame = int64_t(video->DefaultDuration);
    // With a first packet at 0 ms, a last video frame at 1960 ms and 40 ms frames, this expects
    // 1960 + 40 = 2000 ms, give or take 1 ms.
    EXPECT_NEAR(duration, (lastVideoMs - firstMs) * kMs + frame, kMs);  // ffprobe rounds to ms
    const double probe = std::atof(ReadFileBytes(FixtureDir() + "/" + name + ".duration").c_str());
    // ffprobe's figure is in seconds, so it is scaled to nanoseconds and rounded before the
    // comparison.
    EXPECT_LE(std::llabs(duration - std::llround(probe * 1e9)), frame);
  }
  // The hand-made file: first block at 2 s, last frame at 4.96 s lasting 40 ms.
  OpenedFixture f("chapters.mkv");
  ASSERT_NE(f.mf, nullptr) << f.message;
  // 4960 + 40 - 2000 = 3000 ms.
  EXPECT_EQ(mkv_GetFileInfo(f.mf)->Duration, 3000 * uint64_t(kMs));
}

TEST(MatroskaOpen, AThousandOpensLeaveNothingBehind) {
  const std::string bytes = Fixture("marked.mkv");
  MemoryFile f(bytes);
  for (int i = 0; i < 1000; ++i) {
    // No message buffer is passed, which also exercises opening without one.
    MatroskaFile* mf = mkv_Open(&f.io, nullptr, 0);
    ASSERT_NE(mf, nullptr);
    mkv_Close(mf);
    // One stream serves every round and its count of live allocations must return to 0 after each
    // close, so a failure names the first open that left something behind.
    ASSERT_EQ(f.io.live, 0) << "open " << i;
  }
}

// Every allocation of opening the hand-made file with all its chapters, tags and
// attachments refused in turn: the open fails with a message or succeeds; nothing leaks.
TEST(MatroskaOpen, EveryRefusedAllocationOfTheChapterTablesIsFreed) {
  // The callback is empty because only the open itself is under test; nothing is read from the
  // file afterwards.
  ExpectEveryRefusedAllocationFreed(Fixture("chapters.mkv"), [](MatroskaFile*) {}, 50);
}
