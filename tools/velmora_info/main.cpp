// velmora_info: starts the engine's services, prints what they report and stops them.
// It grows with the engine; the README's run command runs it until the application exists.
#include <cstdio>

#include "Engine/API/VelmoraGID.h"

int main() {
  std::printf("Velmora2 engine\n");
  std::printf("interface ids: %zu\n", velmora::kGIDCount);
  return 0;
}
