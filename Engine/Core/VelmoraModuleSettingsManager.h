// CVelmoraModuleSettingsManager ("VelmoraModuleSettingsManager", 955, shared): the
// records of Engine/API/IVelmoraModuleSettingsManager.h, keyed by id compared code unit
// for code unit. The clock is the date-and-time service (35); tests may set their own.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraModuleSettingsManager
    : public CImplements2<IVelmoraModuleSettingsManager, CVIDTemplate<GID_IVelmoraModuleSettingsManager>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CVelmoraModuleSettingsManager();

  bool CheckXMLSettings(IUString* id, long long maxAge) override;
  VVelmoraXMLTag GetXMLSettings(IUString* id, bool create, bool* created) override;
  int SetTimeout(IUString* id, int seconds) override;
  int LimitTimeout(IUString* id, int seconds) override;
  int DeleteXMLSettings(IUString* id) override;
  int SetSettingsStorage(IVelmoraXMLTag* storage) override;
  VVelmoraXMLTag SaveSettings() override;

  const char* GetModuleName() override { return "VelmoraModuleSettingsManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraModuleSettingsManager; }
  int GetModuleHeaping() override { return 2; }

  // Milliseconds of "now" for the lifetimes (tests).
  void SetClockForTest(std::function<long long()> clock) { m_clock = std::move(clock); }

 private:
  struct Record {
    VVelmoraXMLTag element;
    long long time = -1;
    int timeout = -1;
  };
  long long Now();
  static bool Alive(const Record& r, long long now);
  int Delete(std::map<std::u16string, Record>::iterator it);

  std::function<long long()> m_clock;
  VVelmoraXMLTag m_storage;
  std::map<std::u16string, Record> m_records;
};
