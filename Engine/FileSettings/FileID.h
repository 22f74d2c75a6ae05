// CFileID: an immutable file identity (IVelmoraFileID, 568): a name (may be null, kept by
// reference) and a signed 64-bit size.
//
// CFileSettingsCommonComparator orders identities: names by code unit, then length (case
// matters), then sizes as signed numbers. It keys every map of file identities.
//
// FileBankNumber is the bank (0..63) an identity is stored in; it is part of the files'
// layout on disk, so it is computed exactly in wrapping 32-bit arithmetic.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Common/VelmoraImplements.h"

class CFileID : public CImplements1<IVelmoraFileID, CVIDTemplate<GID_IVelmoraFileID>, CSimpleVelmoraObject> {
 public:
  CFileID(IUString* name, int64_t size) : m_name(name), m_size(size) {}
  VUString GetFileName() override { return m_name; }
  int64_t GetFileSize() override { return m_size; }

  // A new identity (null only when memory is refused).
  static VVelmoraFileID Make(IUString* name, int64_t size);

 private:
  VUString m_name;
  int64_t m_size;
};

class CFileSettingsCommonComparator
    : public CImplements1<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>, CSimpleVelmoraObject> {
 public:
  // Both arguments are IVelmoraFileID objects (roots or facets); null orders first.
  int Compare(PVelmoraObject a, PVelmoraObject b) override;
  static int CompareIDs(IVelmoraFileID* a, IVelmoraFileID* b);
};

namespace velmora::filesettings {

// The bank number of an identity (0 for null).
int FileBankNumber(IVelmoraFileID* id);
// The same of a name and size.
int FileBankNumber(const char16_t* name, int length, int64_t size);
// The bank number boxed.
VVelmoraInt HashID(IVelmoraFileID* id);

// Strict key for std::map: the comparator's order.
struct FileIDLess {
  bool operator()(const VVelmoraFileID& a, const VVelmoraFileID& b) const {
    return CFileSettingsCommonComparator::CompareIDs(a.get(), b.get()) < 0;
  }
};

}  // namespace velmora::filesettings
