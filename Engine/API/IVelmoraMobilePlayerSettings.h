// The application's settings bank (IVelmoraMobilePlayerSettings 388, module
// "VelmoraMobilePlayerSettings"): named properties with defaults, kept in a property
// manager and stored in one UTF-16 XML file ("settings.xml") together with the module
// settings records; it also answers what skins ask of the player (version, platform,
// base colour) and where the skin is looked for.
//
// The bank is a property listener: SetCallback connects it to the application's
// property bank, and every change the application makes there to a name the settings
// define reaches the settings (UpdateProperty), so the next SaveSettings stores it.
//
// Results: 0 or more success, negative failure; see the implementation's header
// (Engine/Velmora2Mobile/VelmoraMobilePlayerSettings) for every code. Objects returned in
// a Var carry one reference for the caller. The bank has no lock of its own except
// around SaveSettings, which another thread (the dialogs worker) may run; everything else
// belongs to the application's main thread.
#pragma once

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraMobileProperties.h"
#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraString.h"

class IVelmoraMobilePlayerSettings
    : public CInherits1<IVelmoraMobilePropertyListener, CVIDTemplate<GID_IVelmoraMobilePropertyListener>> {
 public:
  // UpdateProperty (the listener slot): 1 when the bank does not define the name (the
  // value is ignored), else the property manager's SetProperty result.
  virtual VVelmoraObject GetProperty(IUString* name) = 0;
  virtual VVelmoraEnumerator EnumerateProperties() = 0;
  // Sets every property into the bank (no listener named); 0.
  virtual int CopySettingsTo(IVelmoraMobilePropertyBank* bank) = 0;
  // Stops listening to the bank connected before, then listens to every own name on the
  // new one (null: none); 0.
  virtual int SetCallback(IVelmoraMobilePropertyBank* bank) = 0;
  // UpdateProperty for every name the other bank enumerates; 0.
  virtual int CopySettingsFrom(IVelmoraMobilePlayerSettings* other) = 0;
  virtual int SetModuleSettingsManager(IVelmoraModuleSettingsManager* manager) = 0;
  virtual int LoadSettings(IUString* path) = 0;
  virtual int SaveSettings(IUString* path) = 0;
  virtual SRGBColor GetBaseColor() = 0;
  virtual VUString GetPlayerPlatform() = 0;
  virtual int GetPlayerVersion() = 0;
  // The skin files to try, in order (IUString paths).
  virtual VSmartArray GetSkinPaths() = 0;
  virtual VUString GetWorkingPath() = 0;
  virtual int SetWorkingPath(IUString* path) = 0;
};
typedef Var<IVelmoraMobilePlayerSettings, CVIDTemplate<GID_IVelmoraMobilePlayerSettings>>
    VVelmoraMobilePlayerSettings;
