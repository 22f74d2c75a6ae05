// A server that cuts a file's body short, refuses a later request, answers a seek with
// the whole file or answers without a length, or keeps its answer back, while the
// player's whole chain reads the file over HTTP (in process), in every container the
// player reads: each ends the playback (or its opening) as a failure with the source's
// code, never as the end of the file; a close while the opening waits for a server ends
// it at once. A server that takes no ranges plays a file that can be read front to back
// to its end, and fails one that cannot with the code that names the cause.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/VelmoraSourceResults.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/TestData.h"
#include "tests/support/XRemux.h"
#include "tests/tools/player_chain/PlayerChainKit.h"

namespace velmora::test {
namespace {

// The share of the file before the byte at which the peer cuts the body (about a second
// of the 8-second clips, whose index and cues lie far beyond it).
constexpr double kCutAt = 0.15;
// The X file made from the 4-second MP4 clip.
constexpr const char* kXFile = "e2e_avc_aac.x";
constexpr int64_t kXFileDuration = 4 * kSecond;

// A clip of each container as the server holds it: whether the player reads its index
// at its end before it plays (a request away from the first answer, and one back), and
// else the share of the file after which a cut of the one answer it is read in lies
// (past what the opening reads: the MP3 splitter's synchronisation window).
struct SServedClip {
  const char* name;
  bool indexAtEnd;
  double cutAt;
};
const SServedClip kClips[] = {{"e2e_stall_avc_aac.mp4", false, kCutAt},  // MP4, its index first
                              {"e2e_avc_aac.mp4", true, 0},                // MP4, its index at the end
                              {"e2e_stall_avc_aac.mkv", false, kCutAt},    // its cues are read on
                              {"e2e_xvid_mp3.avi", true, 0},
                              {"e2e_xvid_noidx.avi", false, 0.3},  // without sound or index
                              {"e2e_stall_mp3.mp3", false, 0.75},
                              {kXFile, false, 0.3}};

// A share of the file for the peer, to the byte.
std::string Share(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10f", share);
  return text;
}

// The position of the head of the first chunk of an AVI file's movie list at or past the
// share of the file; -1 when there is none.
int64_t MovieChunkHeadFrom(const std::string& file, double share) {
  auto le32 = [&file](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(file[at + size_t(i)]);
    return v;
  };
  const size_t movi = file.find("movi");
  for (size_t at = movi == std::string::npos ? file.size() : movi + 4; at + 8 <= file.size();) {
    if (file.compare(at, 4, "idx1") == 0) break;
    if (double(at) >= share * double(file.size())) return int64_t(at);
    const uint32_t size = le32(at + 4);
    at += 8 + size_t(size) + (size & 1);
  }
  return -1;
}

// A 32-bit big-endian field of an MP4 or QuickTime file.
uint32_t Be32(const std::string& file, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | uint8_t(file[at + i]);
  return v;
}

// The position of the file's top-level 'moov' box (its index); -1 when there is none.
int64_t IndexBox(const std::string& file) {
  for (size_t at = 0; at + 8 <= file.size();) {
    const uint32_t size = Be32(file, at);
    if (file.compare(at + 4, 4, "moov") == 0) return int64_t(at);
    if (size < 8) break;
    at += size;
  }
  return -1;
}

// The position of the middle of the first sample-size table ('stsz') of an MP4 or
// QuickTime file's 'moov' (its first track's, the video's in the files here); -1 when
// there is none.
int64_t FirstSampleSizesMiddle(const std::string& file) {
  const int64_t at = IndexBox(file);
  if (at < 0) return -1;
  const size_t table = file.find("stsz", size_t(at));
  if (table == std::string::npos || table >= size_t(at) + Be32(file, size_t(at))) return -1;
  return int64_t(table - 4 + Be32(file, table - 4) / 2);
}

// The MP4 file with a box of `pad` bytes of nothing ("free") put before its index (a
// top-level "moov" after "mdat"), so the index lies that much farther on; "" when it has
// no such index.
std::string WithIndexFartherOn(const std::string& file, uint32_t pad) {
  const int64_t at = IndexBox(file);
  if (at < 0) return "";
  std::string box(size_t(pad) + 8, '\0');
  for (size_t i = 0; i < 4; ++i) box[i] = char((pad + 8) >> (24 - 8 * i));
  box.replace(4, 4, "free");
  return file.substr(0, size_t(at)) + box + file.substr(size_t(at));
}

class NetworkFailure : public PlayerChainTest {
 protected:
  void SetUp() override {
    PlayerChainTest::SetUp();
    const std::vector<std::string> clips = {"e2e_stall_avc_aac.mp4", "e2e_stall_avc_aac.mkv", "e2e_avc_aac.mp4",
                                            "e2e_xvid_mp3.avi",      "e2e_xvid_noidx.avi",    "e2e_stall_mp3.mp3",
                                            "mov_avc_twos.mov"};
    ASSERT_TRUE(PrepareCodecFixtures(clips));
    for (const std::string& name : clips)
      ASSERT_EQ(symlink(CodecFixturePath(name).c_str(), media.file(name).c_str()), 0);
    peer = std::make_unique<HttpScriptPeer>(std::vector<std::string>{"--media", media.path()});
    ASSERT_TRUE(peer->ok());
  }
  bool Said(const std::string& prefix) const {
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // Whether the player said that the playback, or its opening, failed with the words and
  // the code.
  bool FailedWith(const std::string& words, int code) const {
    const std::string end = ": " + words + " (code " + std::to_string(code) + ")";
    for (const std::string& l : lines)
      if (l.rfind("failed:", 0) == 0 && l.size() >= end.size() && l.compare(l.size() - end.size(), end.size(), end) == 0)
        return true;
    return false;
  }
  // The X file of the table, made from the 4-second MP4 clip.
  void MakeXFile() {
    std::string error;
    ASSERT_TRUE(RemuxToX(CodecFixturePath("e2e_avc_aac.mp4"), media.file(kXFile), &error)) << error;
  }
  // Opens the URL with a fresh player and plays it to its end: the player's status.
  int Play(const std::string& url) {
    NewPlayer();
    const int opened = player->Open(url);
    if (opened != CPlayer::kPlayed || !player->IsOpen()) return opened;
    player->Start();
    return player->Run();
  }

  ScratchDir media;
  std::unique_ptr<HttpScriptPeer> peer;
};

// A server that sends the bytes before 15 % of the file and then closes the connection,
// every time it is asked (the source asks for the rest a few times): what arrived plays,
// and the playback ends as a failure with the source's code, not as the end of the file.
// The MP4 with its index at the end reads that first, past the cut.
TEST_F(NetworkFailure, ABodyCutShortEndsThePlaybackAsAFailure) {
  for (const char* name : {"e2e_stall_avc_aac.mp4", "e2e_stall_avc_aac.mkv", "e2e_avc_aac.mp4"}) {
    SCOPED_TRACE(name);
    NewPlayer();
    const std::string url = peer->Url("/media/" + std::string(name) + "?cut=" + std::to_string(kCutAt), "httpt");
    ASSERT_EQ(player->Open(url), CPlayer::kPlayed) << Lines();
    player->Start();
    EXPECT_EQ(player->Run(), CPlayer::kCannotOpen) << Lines();
    EXPECT_TRUE(Said("failed: the server sent too little (code " + std::to_string(kSourceNetworkShortBody) + ")"))
        << Lines();
    EXPECT_GT(ShownFrame(player->VideoView()), 0) << Lines();
  }
}

// A later request that the server refuses (503, 404, 502, or a close without an answer),
// a seek it answers with the whole file (ranges announced, ignored), and a cut inside a
// chunk's head in an AVI file without sound or index (the reader meets it walking the
// movie list for the next frame, and no other stream carries the code): in every
// container the playback, or its opening when the index did not come, ends as a
// failure with the source's code, in words that name what the server did. A file
// whose index lies at its end is asked for that first and then for the way back, which
// the server refuses (it serves only the second half); another is read in one answer,
// which is cut, and the request for the rest refused. An index that does not come
// whole fails the opening itself, and nothing is said to have opened: an MP4 or
// QuickTime index at the end cut inside its first table of sample sizes (the rest
// refused), Matroska cues at the end whose seek is refused.
TEST_F(NetworkFailure, ALaterRequestThatFailsEndsThePlaybackAsAFailureWithItsCode) {
  ASSERT_NO_FATAL_FAILURE(MakeXFile());
  struct SRefusal {
    const char* refusal;
    int code;
    const char* words;
  };
  const SRefusal unavailable{"503", kSourceHttpUnavailable, "the server answered that it is unavailable"};
  const SRefusal notFound{"404", kSourceHttpNotFound, "not found"};
  const SRefusal closed{"close", kSourceNetworkNoAnswer, "the server did not answer"};
  const SRefusal serverError{"502", kSourceHttpServerError, "the server answered with an error"};
  const SRefusal refusals[] = {unavailable, notFound, closed};
  const char* const shortBody = "the server sent too little";
  struct SRow {
    std::string what;
    std::string name;
    std::string query;
    int code;
    std::string words;
    bool atOpen = false;  // the opening fails
  };
  std::vector<SRow> rows;
  int next = 0;
  for (const SServedClip& clip : kClips) {
    const SRefusal& r = refusals[next++ % 3];
    const std::string refused = clip.indexAtEnd ? "refuse=0.5" : "cut=" + Share(clip.cutAt) + "&refuse=1";
    rows.push_back({std::string("a later request refused: ") + r.refusal, clip.name,
                    refused + "&refusal=" + r.refusal, r.code, r.words});
    if (clip.indexAtEnd)
      rows.push_back(
          {"a seek answered with the whole file", clip.name, "ranges=ignore", kSourceNetworkShortBody, shortBody});
  }
  const std::string silent = ReadFileBytes(media.file("e2e_xvid_noidx.avi"));
  const int64_t head = MovieChunkHeadFrom(silent, 0.3);
  ASSERT_GT(head, 0);
  // The bytes stop 5 bytes into the head, in every answer that holds them.
  rows.push_back({"a cut inside a chunk's head", "e2e_xvid_noidx.avi",
                  "cut=" + Share((double(head) + 5.5) / double(silent.size())), kSourceNetworkShortBody, shortBody});
  for (const char* name : {"e2e_avc_aac.mp4", "mov_avc_twos.mov"}) {
    const std::string movie = ReadFileBytes(media.file(name));
    const int64_t sizes = FirstSampleSizesMiddle(movie);
    ASSERT_GT(sizes, 0) << name;
    // The answer to the seek to the index stops there; the request for the rest, which
    // starts there, is refused.
    const std::string cut = "cut=" + Share((double(sizes) + 0.5) / double(movie.size())) +
                            "&refusefrom=" + Share((double(sizes) - 0.5) / double(movie.size()));
    for (const SRefusal& r : {unavailable, closed})
      rows.push_back({std::string("the index cut in its sample sizes, the rest refused: ") + r.refusal, name,
                      cut + "&refusal=" + r.refusal, r.code, r.words, true});
  }
  // The first answer is cut before it reaches the cues, so that they are asked for.
  for (const SRefusal& r : {notFound, serverError})
    rows.push_back({std::string("the seek to the cues at the end refused: ") + r.refusal, "e2e_stall_avc_aac.mkv",
                    "cut=" + Share(kCutAt) + "&refusefrom=0.5&refusal=" + r.refusal, r.code, r.words, true});
  for (const SRow& row : rows) {
    SCOPED_TRACE(row.what + ": " + row.name);
    EXPECT_EQ(Play(peer->Url("/media/" + row.name + "?" + row.query, "httpt")), CPlayer::kCannotOpen) << Lines();
    EXPECT_TRUE(FailedWith(row.words, row.code)) << Lines();
    if (row.atOpen) {
      EXPECT_TRUE(Said("failed: cannot open ")) << Lines();
      EXPECT_FALSE(Said("opened:")) << Lines();
    }
  }
}

// A server that answers with a chunked body and no length: the file cannot be read by
// ranges, and the opening fails with words that name the cause, not the file.
TEST_F(NetworkFailure, AChunkedAnswerWithoutALengthFailsTheOpeningAsSuch) {
  ASSERT_NO_FATAL_FAILURE(MakeXFile());
  for (const SServedClip& clip : kClips) {
    SCOPED_TRACE(clip.name);
    NewPlayer();
    const std::string url = peer->Url("/media/" + std::string(clip.name) + "?chunked=1", "httpt");
    EXPECT_EQ(player->Open(url), CPlayer::kCannotOpen) << Lines();
    EXPECT_TRUE(Said("failed: cannot open " + url + ": the server gave no length (code " +
                     std::to_string(kSourceNetworkNoLength) + ")"))
        << Lines();
  }
}

// A server that takes no ranges (every answer 200 with the whole file, no Accept-Ranges):
// every clip plays as from a server that takes them, its opening read front to back (the
// index at an MP4's end, AVI's idx1, Matroska's cues are reached by reading on, and the
// way back comes from the document cache), from its start and then, after a seek ahead,
// to its end. An MP4 whose index lies farther on than the cache holds (past 9 MiB of
// nothing) cannot be read so: its opening fails at once with the code that names the
// cause, not as a file that is not media.
TEST_F(NetworkFailure, AServerWithoutRangesPlaysAFileReadFrontToBackAndNamesTheCauseWhereItCannot) {
  ASSERT_NO_FATAL_FAILURE(MakeXFile());
  for (const SServedClip& clip : kClips) {
    SCOPED_TRACE(clip.name);
    NewPlayer();
    ASSERT_EQ(player->Open(peer->Url("/media/" + std::string(clip.name) + "?ranges=0", "httpt")), CPlayer::kPlayed)
        << Lines();
    player->Start();
    // (The X file has no index that would tell its duration: it plays from start to end.)
    const bool known = player->Duration() > 0;
    const int64_t duration = known ? player->Duration() : kXFileDuration;
    const auto start = std::chrono::steady_clock::now();
    bool sought = !known, stoodStill = false;
    const int status = player->Run([&] {
      if (!sought && player->MediaTime() > kSecond / 2) {
        sought = true;
        EXPECT_GE(player->Seek(duration - 3 * kSecond / 2), 0) << Lines();
      }
      return !(stoodStill = Since(start) > 30);
    });
    EXPECT_FALSE(stoodStill) << "the playback stood still" << Lines();
    EXPECT_EQ(status, CPlayer::kPlayed) << Lines();
    EXPECT_FALSE(Said("failed:")) << Lines();
    EXPECT_FALSE(Said("stalled:")) << Lines();
    EXPECT_GE(player->MediaTime(), duration - kSecond / 4) << Lines();
  }

  const std::string far = WithIndexFartherOn(ReadFileBytes(media.file("e2e_avc_aac.mp4")), 9 << 20);
  ASSERT_FALSE(far.empty());
  ASSERT_TRUE(WriteFileBytes(media.file("e2e_far_index.mp4"), far));
  NewPlayer();
  const std::string url = peer->Url("/media/e2e_far_index.mp4?ranges=0", "httpt");
  EXPECT_EQ(player->Open(url), CPlayer::kCannotOpen) << Lines();
  EXPECT_TRUE(Said("failed: cannot open " + url + ": the server does not take ranges (code " +
                   std::to_string(kSourceNetworkNoRanges) + ")"))
      << Lines();
}

// The window is closed while the source waits for a server that never answers (its
// answer time-out a minute here, over the streaming scheme and as a download): the open
// ends at once, without a word of a failure, and nothing is left open.
TEST_F(NetworkFailure, ACloseWhileTheServerKeepsTheOpeningWaitingEndsItAtOnce) {
  setenv("VELMORA_HTTP_HEAD_SECONDS", "60", 1);
  for (const char* scheme : {"httpt", "http"}) {
    SCOPED_TRACE(scheme);
    // A fresh loop (the close quits it) and player.
    player.reset();
    loop.reset();
    loop = std::make_unique<CDesktopMainLoop>();
    NewPlayer();
    const int before = peer->Requests();
    std::chrono::steady_clock::time_point quitAt;
    std::thread closer([&] {
      // Once the source's request has reached the server, and a moment more: the source
      // waits for the answer head.
      const auto start = std::chrono::steady_clock::now();
      while (peer->Requests() == before && Since(start) < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      quitAt = std::chrono::steady_clock::now();
      loop->Quit();
    });
    const int status = player->Open(peer->Url("/stallhead", scheme));
    const auto returned = std::chrono::steady_clock::now();
    closer.join();
    EXPECT_EQ(status, CPlayer::kPlayed) << Lines();
    EXPECT_FALSE(player->IsOpen());
    EXPECT_TRUE(Said("ended: the window was closed while opening")) << Lines();
    EXPECT_FALSE(Said("failed:")) << Lines();
    // It waited for the answer's time-out (10 s then, a minute for the download) before
    // the close could take the controller's lock.
    EXPECT_LT(std::chrono::duration<double>(returned - quitAt).count(), 5.0) << Lines();
  }
  unsetenv("VELMORA_HTTP_HEAD_SECONDS");
}

}  // namespace
}  // namespace velmora::test
