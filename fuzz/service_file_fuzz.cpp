// The user's service file: any bytes give a service with valid addresses or no service
// at all, without a crash or a leak, and a failure never repeats the file's values.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Apps/VelmoraTV/Linux/ServiceFile.h"
#include "fuzz/support/FuzzServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnsureFuzzServices();
  velmora::tv::SServiceSettings s;
  std::string problem;
  const auto r = velmora::tv::ParseServiceDocument(data, size, &s, &problem);
  if (r == velmora::tv::eServiceFileRead) {
    if (!velmora::tv::IsServiceURL(s.base)) __builtin_trap();
    for (const std::u16string& c : s.catalogs)
      if (!c.empty() && !velmora::tv::IsServiceURL(c)) __builtin_trap();
    if (s.partnerUser.empty() != s.partnerPassword.empty()) __builtin_trap();
  } else {
    if (r != velmora::tv::eServiceFileInvalid || s.HasService() || problem.empty()) __builtin_trap();
  }
  return 0;
}
