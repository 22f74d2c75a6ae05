// Built only by the GIDDuplicateFailsToCompile test, which expects this to fail:
// one more id with the number of GID_IVelmoraObject must trip the distinctness check.
#include "Engine/API/VelmoraGID.h"

namespace {
#define VELMORA_GID_VALUE(name, value) value,
constexpr uint32_t kWithDuplicate[] = {VELMORA_GID_LIST(VELMORA_GID_VALUE) 1u};
#undef VELMORA_GID_VALUE
static_assert(velmora::GIDsAreDistinct(kWithDuplicate, sizeof(kWithDuplicate) / sizeof(kWithDuplicate[0])),
              "two interface ids share a number");
}  // namespace

int main() { return 0; }
