// A data buffer filling itself from a stream that never ends is stopped by a cancel
// from another thread, and keeps what it had collected.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Engine/Core/VelmoraDataBuffer.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;

namespace {

// Delivers `prefix`, then answers "no data yet" for ever.
class EndlessSource
    : public CImplements1<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, CVelmoraObject> {
 public:
  explicit EndlessSource(std::string prefix) : m_bytes(std::move(prefix)) {}
  int ReadData(void* dst, int size, int* read) override {
    if (read) *read = 0;
    if (m_pos < m_bytes.size() && size > 0) {
      size_t n = std::min(m_bytes.size() - m_pos, size_t(size));
      std::memcpy(dst, m_bytes.data() + m_pos, n);
      m_pos += n;
      if (read) *read = int(n);
      return kStreamOK;
    }
    m_waiting.store(true);
    return kStreamNotReady;
  }
  std::atomic<bool> m_waiting{false};

 private:
  std::string m_bytes;
  size_t m_pos = 0;
};

class DataBufferThreadTest : public velmora::test::ServicesTest {};

}  // namespace

TEST_F(DataBufferThreadTest, CancelFromAnotherThreadKeepsCollectedData) {
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> b(VelmoraNew<CVelmoraDataBuffer>());
  auto* src = VelmoraNew<EndlessSource>(std::string(10000, 'k'));
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> keep(src);
  std::atomic<int> result{1};
  std::thread filler([&] { result = b->InitFromStream(keep); });
  while (!src->m_waiting.load()) std::this_thread::yield();
  // The buffer answers other callers while it waits for the source.
  EXPECT_GE(b->GetSize(), 0);
  auto cancel = Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>>::Query(b.Object());
  EXPECT_EQ(cancel->CancelAction(), 0);
  filler.join();
  EXPECT_EQ(result.load(), -6);
  EXPECT_EQ(b->GetSize(), 10000);
  EXPECT_EQ(std::string(static_cast<const char*>(b->GetPointer()), 10000), std::string(10000, 'k'));
}
