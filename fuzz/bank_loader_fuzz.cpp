// A per-file bank pair from its two files' bytes: input = kind (0 settings, 1 file
// information), u32 LE length of the XML, the XML file, then the block file. Loading
// never crashes, overruns or allocates what a block length claims beyond the file; what
// loads saves; and once saved, a pair loads back and saves to the same bytes (the first
// save may still drop records: one stored without a lifetime is written with the
// default lifetime from its old time).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/FileSettings/FileSettingsBankInfo.h"
#include "Engine/FileSettings/FileSettingsBankSettings.h"
#include "fuzz/support/FuzzServices.h"

namespace {

constexpr int64_t kNow = 1700000000000LL;

template <class B>
int Pass(const uint8_t* xml, size_t xmlSize, const uint8_t* bin, size_t binSize, std::vector<uint8_t>* x,
         std::vector<uint8_t>* b) {
  velmora::filesettings::SBankServices services;
  services.now = [] { return kNow; };
  services.decoders.Create();
  Var<B> bank(VelmoraNew<B>(services));
  const int loaded = bank->LoadBytes(xml, xmlSize, bin, binSize, true);
  const int saved = bank->Serialize(x, b);
  return saved < 0 ? saved : loaded;
}

template <class B>
void RoundTrip(const uint8_t* xml, size_t xmlSize, const uint8_t* bin, size_t binSize) {
  std::vector<uint8_t> x1, b1, x2, b2, x3, b3;
  if (Pass<B>(xml, xmlSize, bin, binSize, &x1, &b1) < 0 && x1.empty()) return;
  if (x1.empty()) return;
  if (Pass<B>(x1.data(), x1.size(), b1.data(), b1.size(), &x2, &b2) < 0) __builtin_trap();
  if (Pass<B>(x2.data(), x2.size(), b2.data(), b2.size(), &x3, &b3) < 0) __builtin_trap();
  if (x3 != x2 || b3 != b2) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > (1u << 20)) return 0;
  EnsureFuzzServices();
  const uint32_t xmlSize = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24;
  if (xmlSize > size - 5) return 0;
  const uint8_t* xml = data + 5;
  const uint8_t* bin = xml + xmlSize;
  const size_t binSize = size - 5 - xmlSize;
  if (data[0] & 1)
    RoundTrip<CFileSettingsBankInfo>(xml, xmlSize, bin, binSize);
  else
    RoundTrip<CFileSettingsBankSettings>(xml, xmlSize, bin, binSize);
  return 0;
}
