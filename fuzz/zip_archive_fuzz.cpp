// Any bytes as a zip archive: the directory loader, the listing, and every member read
// forwards in steps, then backwards and forwards again (the first byte picks the step
// sizes and whether members are read through without a cache). Reads never deliver more
// than asked or move outside the member; damage, once met, stays.
#include <algorithm>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/API/VelmoraCollections.h"
#include "Engine/Plugins/Zip/ZFileContext.h"
#include "Engine/Plugins/Zip/ZSearchElement.h"
#include "fuzz/support/FuzzServices.h"

namespace {

constexpr int kMaxMembers = 8;
constexpr int64_t kMaxBytesPerMember = 1 << 20;

// The archive bytes, seekable.
class ArchiveBytes : public CImplements2<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>,
                                         IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>, CVelmoraObject> {
 public:
  ArchiveBytes(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}
  int ReadData(void* dst, int size, int* read) override {
    if (read) *read = 0;
    if (size < 0) return velmora::kStreamBadArgument;
    if (m_pos >= m_bytes.size() && size > 0) return velmora::kStreamEndOfData;
    size_t n = std::min(m_bytes.size() - m_pos, size_t(size));
    if (dst && n) std::memcpy(dst, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (read) *read = int(n);
    return velmora::kStreamOK;
  }
  int64_t GetBinDuration() override { return int64_t(m_bytes.size()); }
  int SetBinPosition(int64_t p) override {
    if (p < 0 || p > int64_t(m_bytes.size())) return velmora::kStreamFailed;
    m_pos = size_t(p);
    return velmora::kStreamOK;
  }
  int64_t GetBinPosition() override { return int64_t(m_pos); }

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_pos = 0;
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void ReadMember(CZFileContext* m, uint8_t mode) {
  if (mode & 1) m->SetCacheLimit(512);
  const int64_t size = m->GetSize();
  const int step = 1 + (mode >> 1) * 97;
  std::vector<uint8_t> buf(static_cast<size_t>(step));
  int64_t total = 0;
  for (;;) {
    const int64_t before = m->GetPosition();
    int got = m->Read(buf.data(), step);
    if (got < 0) {
      Check(m->IsDamaged() && m->Read(buf.data(), 1) == velmora::kStreamReadError);
      return;
    }
    Check(got <= step && m->GetPosition() == before + got && m->GetPosition() <= size);
    total += got;
    if (got == 0 || total > kMaxBytesPerMember) break;
  }
  for (int64_t at : {size / 2, int64_t(0), size, size - 1}) {
    if (at < 0 || m->SetPosition(at) != 0) continue;
    int got = m->Read(buf.data(), std::min<int>(step, 4096));
    Check(got < 0 || m->GetPosition() == at + got);
  }
  Check(m->SetPosition(size + 1) == velmora::kStreamFailed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  EnsureFuzzServices();
  const uint8_t mode = data[0];
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> source(VelmoraNew<ArchiveBytes>(data + 1, size - 1));
  VZArcContext archive(VelmoraNew<CZArcContext>());
  if (archive->SetSourceStream(source) != 0) {
    Check(!archive->IsOpen() && archive->GetEntryCount() == 0);
    return 0;
  }
  auto list = Var<IVelmoraSimpleEnumerator, CVIDTemplate<GID_IVelmoraSimpleEnumerator>>::Query(
      ListArchive(archive, nullptr, nullptr).get());
  Check(bool(list));
  for (int n = 0; list->Next(); ++n) Check(n < archive->GetEntryCount());
  for (int i = 0; i < std::min(archive->GetEntryCount(), kMaxMembers); ++i) {
    const ZRootEntry& e = archive->GetEntry(i);
    Check(e.nameLength <= velmora::kZipMaxNameLength && e.name[e.nameLength] == 0);
    const std::string& name = archive->GetEntryName(i);
    VZFileContext member = archive->CreateZFile(name.data(), int(name.size()));
    if (member) ReadMember(member, mode);
  }
  return 0;
}
