// CAcceleratorsManager (module "AcceleratorsManager", 384; contract in
// Engine/API/IAcceleratorsManager.h): the keys held down, the known combinations and the
// command table. Combinations come from texts of key names joined by "+" (resolved through
// the platform's key-name table, 385) and command names (resolved through the command
// table below); the predefined ones are added at construction.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IAcceleratorsManager.h"
#include "Engine/Common/VelmoraImplements.h"

class CAcceleratorsManager
    : public CImplements2<IAcceleratorsManager, CVIDTemplate<GID_IAcceleratorsManager>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  // The command names and ids, ended by a row with an empty name.
  static const SAcceleratorsMap kCommands[];

  CAcceleratorsManager();
  // With a key-name table of the caller's (null: none); for tests and other hosts.
  explicit CAcceleratorsManager(const SAcceleratorsMap* keyNames);

  int Accelerate(uint32_t key, bool down, uint32_t& id) override;
  int Add(uint32_t key, uint32_t id) override;
  int Reset() override;

  const char* GetModuleName() override { return "AcceleratorsManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IAcceleratorsManager; }

  // A combination from texts: every "+"-separated key name must be in the key-name table
  // (an empty part or an unknown name adds nothing), the command name in the command
  // table. 0 when added, -1 otherwise.
  int Add(const char* keys, const char* command);
  // The code of the first row whose name equals `name` ignoring ASCII case; 0 when none
  // (also for a null name or table, and for names longer than 27 characters).
  static uint32_t GetCode(const char* name, const SAcceleratorsMap* table);
  void LoadPredefined();
  void LoadUser() {}
  static void Sort(std::vector<uint32_t>& codes);
  // The command of the keys down, or 0.
  uint32_t MapCurrentPressedKeys() const;

  const std::vector<uint32_t>& KeysDown() const { return m_keysDown; }
  size_t CombinationCount() const { return m_maps.size(); }

 private:
  struct SMap {
    std::vector<uint32_t> keys;  // sorted ascending
    uint32_t id = 0;
  };

  VAcceleratorsPlatformTable m_platform;
  std::vector<SMap> m_maps;
  std::vector<uint32_t> m_keysDown;
  const SAcceleratorsMap* m_keyNames = nullptr;
};
