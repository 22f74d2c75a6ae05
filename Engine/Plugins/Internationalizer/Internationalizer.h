// The translator and its two table loaders:
//   CInternationalizer ("Internationalizer", 750, shared)
//   CTTBInternationalizationTableLoader ("TTBInternationalizationTableLoader", 751 index 0)
//   CSTBInternationalizationTableLoader ("STBInternationalizationTableLoader", 751 index 1)
//   CAnsiStringComparator: orders 8-bit strings by their bytes (signed), then length.
// The translator holds its lock only to take or replace its table reference, so lookups
// on many threads run side by side and a reload never frees a table in use.
#pragma once

#include "Engine/API/IVelmoraInternationalizer.h"
#include "Engine/Common/VelmoraImplements.h"

class CAnsiStringComparator : public CImplements1<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>, CVelmoraObject> {
 public:
  int Compare(PVelmoraObject a, PVelmoraObject b) override;
};

class CInternationalizer
    : public CImplements2<IVelmoraInternationalizer, CVIDTemplate<GID_IVelmoraInternationalizer>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  int LoadTableFromStream(IUString* name, IVelmoraSourceStream* table, IVelmoraSourceStream* base) override;
  int UnloadTable(IUString* name) override;
  VUString GetString(IUString* unused, const char* key) override;

  const char* GetModuleName() override { return "Internationalizer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraInternationalizer; }
  int GetModuleHeaping() override { return 2; }

 private:
  VSmartTBank<VString, VUString> Current();

  VSmartTBank<VString, VUString> m_table{nullptr};
};

class CTTBInternationalizationTableLoader
    : public CImplements2<IVelmoraInternationalizationTableLoader,
                          CVIDTemplate<GID_IVelmoraInternationalizationTableLoader>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  int LoadTable(IVelmoraSourceStream* source, ISmartTBank<VString, VUString>* base, VVelmoraTypedEnumerator<VString>* keys,
                VVelmoraTypedEnumerator<VUString>* texts) override;
  const char* GetModuleName() override { return "TTBInternationalizationTableLoader"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraInternationalizationTableLoader; }
};

class CSTBInternationalizationTableLoader
    : public CImplements2<IVelmoraInternationalizationTableLoader,
                          CVIDTemplate<GID_IVelmoraInternationalizationTableLoader>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  int LoadTable(IVelmoraSourceStream* source, ISmartTBank<VString, VUString>* base, VVelmoraTypedEnumerator<VString>* keys,
                VVelmoraTypedEnumerator<VUString>* texts) override;
  const char* GetModuleName() override { return "STBInternationalizationTableLoader"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraInternationalizationTableLoader; }
};

class CVelmoraModuleRegistrar;
void RegisterInternationalizerModules(CVelmoraModuleRegistrar& r);
