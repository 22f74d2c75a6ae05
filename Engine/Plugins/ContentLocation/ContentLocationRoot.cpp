/*
 * Keeps one instance of each registered location and a path that records where the user is below
 * the root. GoSubLocation and GoParent push and pop the path's end, and GetCurrentLocation reads
 * that end or falls back to the root itself. GetLocations first trims dead ends with CheckPath,
 * then asks the current location for its children, passing on the helper stored by SetHelper. The
 * stored path leaves the root out, while GetPath and SetPath exchange it with the root in front.
 */
#include "Engine/Plugins/ContentLocation/ContentLocationRoot.h"

CContentLocationRoot::CContentLocationRoot() : m_locations(VelmoraCreate), m_path(VelmoraCreate) {
  if (!m_locations) return;
  // Every registered location in registry order; a row this program does not build is
  // passed over.
  const int rows = m_p ? m_p->GetNModules(GID_IVelmoraContentLocation) : 0;
  // The loop has no bound of its own: it ends at the first failed creation with no registry row
  // after it. With 8 rows, a failure at index 3 goes on to 4, and one at index 8 ends the loop.
  for (int index = 0;; ++index) {
    VVelmoraContentLocation location(VelmoraCreate, index);
    if (!location) {
      if (index + 1 < rows) continue;
      break;
    }
    m_locations->Add(location.Object());
  }
}

VVelmoraImage CContentLocationRoot::GetLogo(IVelmoraContentLocationHelper* helper) {
  return helper ? helper->GetIcon(ELocationHelperIcon(kRootIcon), nullptr) : VVelmoraImage();
}

EContentLocationGeneration CContentLocationRoot::TranslateGeneration(int generation) {
  if (generation == 0) return eGenerationStoredPictures;
  if (generation == 1) return eGenerationThumbnail;
  return eGenerationNothing;
}

// Validity is checked again at each listing, so a location that comes or goes after construction
// is shown or hidden without rebuilding m_locations. Mask and cache flag play no part.
VVelmoraEnumerator CContentLocationRoot::GetSubLocations(IUString*, bool, IVelmoraContentLocationHelper*) {
  VSmartArray valid(VelmoraCreate);
  if (!valid) return VVelmoraEnumerator();
  const int n = m_locations ? m_locations->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VVelmoraContentLocation location = VVelmoraContentLocation::Query(m_locations->GetIndexed(i).get());
    if (location && location->IsValid() == 0) valid->Add(location.Object());
  }
  return valid->Enumerate(false);
}

int CContentLocationRoot::SetHelper(IVelmoraContentLocationHelper* helper) {
  m_helper = helper;
  return 0;
}

int CContentLocationRoot::GoSubLocation(IVelmoraContentLocation* location) {
  if (!location || !m_path) return -1;
  m_path->Add(VelmoraToObject(location));
  return 0;
}

int CContentLocationRoot::GoParent() {
  if (!m_path || m_path->Count() == 0) return -1;
  m_path->DeleteIndexed(m_path->Count() - 1);
  return 0;
}

VVelmoraContentLocation CContentLocationRoot::GetCurrentLocation() {
  const int n = m_path ? m_path->Count() : 0;
  if (n > 0) return VVelmoraContentLocation::Query(m_path->GetIndexed(n - 1).get());
  return VVelmoraContentLocation::Query(QueryInterfaceID(GID_IVelmoraContentLocation));
}

// The root goes in first, so a stored path of A, B is returned as root, A, B. SetPath undoes
// exactly this.
VSmartArray CContentLocationRoot::GetPath() {
  VSmartArray path(VelmoraCreate);
  if (!path) return path;
  path->Add(QueryInterfaceID(GID_IVelmoraContentLocation));
  const int n = m_path ? m_path->Count() : 0;
  for (int i = 0; i < n; ++i) path->Add(m_path->GetIndexed(i).get());
  return path;
}

int CContentLocationRoot::SetPath(ISmartArray* path) {
  if (!path) return -1;
  // The first element is dropped without checking that it is the root, and it is dropped from the
  // caller's own array, which then becomes m_path.
  if (path->Count() > 0) path->DeleteIndexed(0);
  m_path = path;
  return 0;
}

// Pops from the end until a valid location or the length keep is reached; elements before the last
// valid one are not tested. With A valid and B and C gone, keep 0 leaves A, and keep 2 leaves A,
// B.
int CContentLocationRoot::CheckPath(int keep) {
  while (m_path && m_path->Count() > 0 && m_path->Count() > keep) {
    VVelmoraContentLocation last = VVelmoraContentLocation::Query(m_path->GetIndexed(m_path->Count() - 1).get());
    if (last && last->IsValid() == 0) break;
    m_path->DeleteIndexed(m_path->Count() - 1);
  }
  return 0;
}

VVelmoraEnumerator CContentLocationRoot::GetLocations(IUString* mask) {
  CheckPath(0);
  VVelmoraContentLocation current = GetCurrentLocation();
  return current ? current->GetSubLocations(mask, true, m_helper.get()) : VVelmoraEnumerator();
}

// Finds the registered location by type text and lets it turn the id into a chain. An empty chain
// moves the search on to the next location of the same type, and m_path changes only on success.
int CContentLocationRoot::LoadID(IUString* id, IUString* typeID) {
  if (!id || !typeID || !m_locations) return -1;
  const int n = m_locations->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraContentLocation location = VVelmoraContentLocation::Query(m_locations->GetIndexed(i).get());
    const char16_t* type = location ? location->GetLocationTypeID() : nullptr;
    if (!type || std::u16string_view(type) != UView(typeID)) continue;
    VSmartArray chain = location->LoadID(id, m_helper.get());
    if (chain && chain->Count() > 0) {
      m_path = chain;
      return 0;
    }
  }
  return -1;
}
