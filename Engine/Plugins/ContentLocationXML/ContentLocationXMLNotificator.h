// CContentLocationXMLNotificator: tells a watcher which entries of a catalog listing need
// a fresh thumbnail (IFolderNotificator, 96). Made by GetSubLocations over the entries it
// returned, the catalog's store key and its update interval.
//
// CheckChanges: null without a list. After a listing whose load failed (the retry has
// failures): null until the retry is due, an empty array from then on (read it again),
// whatever the store holds. Otherwise an empty array when the stored catalog is
// no longer current (the whole listing should be read again); otherwise each entry's CheckChange
// at the current time, and null when none changed, else an array with the location id
// of the last entry that changed. Any thread; it holds no lock of its own while the
// entries check themselves.
#pragma once

#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Plugins/ContentLocationXML/CatalogRetry.h"

class CContentLocationXMLNotificator
    : public CImplements1<IFolderNotificator, CVIDTemplate<GID_IFolderNotificator>, CVelmoraObject> {
 public:
  // list: CContentLocationXML entries (may be null); updateInterval in seconds; retry:
  // the location's, as the load that made the list left it.
  CContentLocationXMLNotificator(ISmartArray* list, IUString* key, int64_t updateInterval,
                                 CCatalogRetry retry = CCatalogRetry());
  VSmartArray CheckChanges() override;

 private:
  VSmartArray m_list;
  VUString m_key;
  int64_t m_updateInterval;
  CCatalogRetry m_retry;
};
