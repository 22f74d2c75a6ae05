// One zlib service shared by several threads for its one-shot and whole-stream calls,
// which keep no state in the object, while each thread also drives a step-by-step
// stream of its own instance.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IZLibServer.h"
#include "tests/Engine/Plugins/ZLibServer/ZLibOracle.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {
typedef Var<IZLibServer, CVIDTemplate<GID_IZLibServer>> VZLib;
typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;
}  // namespace

TEST(ZLibServerThreads, SharedInstanceServesConcurrentCalls) {
  ScopedServices services;
  VZLib shared(VelmoraCreate);
  ASSERT_TRUE(shared);
  std::vector<std::string> plains;
  for (unsigned t = 0; t < 4; ++t) plains.push_back(CompressibleBytes(40000 + 1000 * t, t));
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const std::string& plain = plains[size_t(t)];
      VZLib own(VelmoraCreate);
      for (int round = 0; round < 5; ++round) {
        EZLibWrap wrap = EZLibWrap((t + round) % 3);
        VDataBuffer in(VelmoraCreate);
        in->InitFromBuffer(plain.data(), int(plain.size()));
        VDataBuffer packed = shared->Compress(in, wrap);
        VDataBuffer back = packed ? shared->Uncompress(packed, wrap) : VDataBuffer();
        if (!back || std::string(static_cast<const char*>(back->GetPointer()), size_t(back->GetSize())) != plain)
          ++failures[size_t(t)];
        if (wrap != eZLibWrapRaw || !packed) continue;
        // The same bytes through the thread's own raw inflater.
        std::string out(plain.size(), '\0');
        own->InflateInit2();
        z_stream* z = own->GetContext();
        z->next_in = static_cast<Bytef*>(packed->GetPointer());
        z->avail_in = uInt(packed->GetSize());
        z->next_out = reinterpret_cast<Bytef*>(out.data());
        z->avail_out = uInt(out.size());
        if (own->Inflate(Z_FINISH) != Z_STREAM_END || out != plain) ++failures[size_t(t)];
        own->InflateEnd();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[size_t(t)], 0) << t;
}
