// One file reader shared by several threads: each positioned read is atomic with its
// seek, so every thread gets exactly the bytes at its offsets.
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Linux/VelmoraFileReader.h"
#include "Engine/Linux/VelmoraURLLinux.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

using namespace velmora;

class FileReaderThreadTest : public velmora::test::ServicesTest {};

TEST_F(FileReaderThreadTest, BlockReadsFromManyThreads) {
  velmora::test::ScratchDir dir;
  std::string bytes(1 << 20, '\0');
  // The content varies with the offset, so that a block read from the wrong place shows up as a
  // mismatch.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
  std::ofstream(dir.file("shared.bin"), std::ios::binary) << bytes;
  Var<IVelmoraFileReader, CVIDTemplate<GID_IVelmoraFileReader>> r(VelmoraNew<CVelmoraFileReader>());
  std::u16string path = PathFromUtf8(dir.file("shared.bin"));
  ASSERT_EQ(r->SetFile(path.c_str(), 0), 0);
  // One counter per thread: each thread touches only its own element, so no lock is needed, and
  // the totals are read after the joins.
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::vector<char> buf(4096);
      for (int i = 0; i < 200; ++i) {
        // The modulus is 1048576 - 4096 = 1044480, so a whole block always fits in the file. For t
        // = 0 and i = 10 the product 1047290 wraps to offset 2810.
        int64_t offset = int64_t((size_t(t) * 7919 + size_t(i) * 104729) % (bytes.size() - buf.size()));
        if (r->ReadBlock(buf.data(), int(buf.size()), offset) != 0 ||
            std::string(buf.data(), buf.size()) != bytes.substr(size_t(offset), buf.size()))
          ++wrong[size_t(t)];
        int got = 0;
        // The result is ignored; the call is there to disturb the other threads' block reads.
        r->ReadData(buf.data(), 100, &got);  // moves the shared position meanwhile
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}
