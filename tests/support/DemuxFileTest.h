// A fixture for demultiplexer tests over files held in memory: a started services object,
// the bytes as a document source (the engine's data buffer, seekable: what the splitter
// manager's cache gives a demultiplexer) and the bytes of a codec fixture. The document
// lives until the next Source or TearDown; a derived TearDown releases its own objects
// first, then calls this one.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Engine/API/IVelmoraStreams.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace velmora::test {

class DemuxFileTest : public ::testing::Test {
 public:
  using VDataBuffer = Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>>;
  using VSource = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>;

  void TearDown() override { document.Release(); }

  VSource Source(const std::string& bytes) {
    document = VDataBuffer(VelmoraCreate);
    document->InitFromBuffer(bytes.data(), int(bytes.size()));
    return VSource::Query(document.Object());
  }
  // A codec fixture's bytes (made first with PrepareCodecFixtures); empty, with a
  // failure, when it is missing.
  static std::string Fixture(const std::string& name) {
    const std::string path = CodecFixturePath(name);
    EXPECT_FALSE(path.empty()) << name;
    return path.empty() ? std::string() : ReadFileBytes(path);
  }

  ScopedServices services;
  VDataBuffer document;
};

}  // namespace velmora::test
