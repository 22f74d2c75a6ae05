// The AVI parser over ffmpeg-made files held in memory: the parser by itself with a
// recording destination per stream, or the pull-parser manager running it with a next
// stage that connects every stream.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Engine/Media/Sources/MediaSimpleParserManager.h"
#include "Engine/Plugins/AVIParser/AVIParser.h"
#include "tests/Engine/Plugins/AVIParser/AviProbe.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/DemuxFileTest.h"
#include "tests/support/SourceKit.h"
#include "tests/support/TestData.h"

namespace velmora::test {

inline constexpr int64_t kFrame25 = 400000;  // one frame at 25 fps, 100-ns units

class AviParserTest : public DemuxFileTest {
 public:
  void TearDown() override {
    for (auto& d : dests) d.Release();
    dests.clear();
    parser.Release();
    DemuxFileTest::TearDown();
  }

  // Opens the parser on bytes and connects each stream to a recording destination.
  int OpenParser(const std::string& bytes) {
    parser = VelmoraNew<CAVIParser>();
    const int r = parser->SetSourceStream(Source(bytes).get());
    dests.clear();
    VSmartTArray<VVelmoraSimpleParserStream> streams = parser->GetStreams();
    for (int i = 0; i < streams->Count(); ++i) {
      Var<FakeDest> d(VelmoraNew<FakeDest>());
      streams->TGetIndexed(i)->SetDestMedia(d.get());
      dests.push_back(d);
    }
    return r;
  }
  Var<CAVIParserStream> Stream(int i) {
    VSmartTArray<VVelmoraSimpleParserStream> streams = parser->GetStreams();
    return Var<CAVIParserStream>(static_cast<CAVIParserStream*>(streams->TGetIndexed(i).get()));
  }

  Var<CAVIParser> parser;
  std::vector<Var<FakeDest>> dests;
};

}  // namespace velmora::test
