// CContentLocationXMLData: one view data record that the TV application's channel model
// makes and hands to the XML locations in a bank keyed by name (SetXMLViewData). The
// application fills name and picture URL; the location sets the image and the
// preparation state. Fields are read and written under the record's lock (m_mutex) by
// whoever shares it.
#pragma once

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraImplements.h"

class CContentLocationXMLData
    : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CVelmoraObject> {
 public:
  enum EState : int32_t {
    eStateNew = 0,
    eStateCacheTried = 1,
    eStateLoaded = 2,
  };

  CCriticalSection& Lock() { return m_mutex; }

  VUString name;
  VUString pictureURL;
  VVelmoraImage image;
  int32_t state = eStateNew;
};
typedef Var<CContentLocationXMLData, CVIDTemplate<GID_IEmptyInterface>> VContentLocationXMLData;
