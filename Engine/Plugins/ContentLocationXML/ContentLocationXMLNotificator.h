// CContentLocationXMLNotificator: tells a watcher which entries of a catalog listing need
// a fresh thumbnail (IFolderNotificator, 96). Made by GetSubLocations over the entries it
// returned, the catalog's store key and its update interval.
//
// CheckChanges: null without a list; an empty array when the stored catalog is no longer
// current (the whole listing should be read again); otherwise each entry's CheckChange
// at the current time, and null when none changed, else an array with the location id
// of the last entry that changed. Any thread; it holds no lock of its own while the
// entries check themselves.
#pragma once

#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/Common/VelmoraImplements.h"

class CContentLocationXMLNotificator
    : public CImplements1<IFolderNotificator, CVIDTemplate<GID_IFolderNotificator>, CVelmoraObject> {
 public:
  // list: CContentLocationXML entries (may be null); updateInterval in seconds.
  CContentLocationXMLNotificator(ISmartArray* list, IUString* key, int64_t updateInterval);
  VSmartArray CheckChanges() override;

 private:
  VSmartArray m_list;
  VUString m_key;
  int64_t m_updateInterval;
};
