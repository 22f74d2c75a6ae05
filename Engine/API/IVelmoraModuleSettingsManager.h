// Module settings records (id 955, one shared instance): each module keeps one "record"
// element (attribute "id") inside the "modulesettings" element of the settings file. A
// record may have a lifetime: "time" (ms of the system clock when it was last renewed)
// and "timeout" (seconds); a record whose lifetime is over (or whose time lies in the
// future) disappears when it is next looked at, loaded or saved. Timeouts below 1 never
// expire. Every operation holds the manager's lock; returned elements are then used
// without it.
#pragma once

#include "Engine/API/IVelmoraXML.h"

class IVelmoraModuleSettingsManager : public CInherits0 {
 public:
  // True when the record exists and was renewed within maxAge seconds (and its own
  // timeout, when smaller and positive). Deletes nothing.
  virtual bool CheckXMLSettings(IUString* id, long long maxAge) = 0;
  // The record's element; with create, a new one is made when missing (*created true).
  virtual VVelmoraXMLTag GetXMLSettings(IUString* id, bool create, bool* created) = 0;
  // time := now, timeout := seconds. 0, or -1 for an unknown id.
  virtual int SetTimeout(IUString* id, int seconds) = 0;
  // Starts the lifetime when unset and only ever shortens it. 0, or -1.
  virtual int LimitTimeout(IUString* id, int seconds) = 0;
  virtual int DeleteXMLSettings(IUString* id) = 0;
  // Takes the "modulesettings" element of a settings file (null: a new one).
  virtual int SetSettingsStorage(IVelmoraXMLTag* storage) = 0;
  // Writes time/timeout into the records, drops expired ones; the element to save.
  virtual VVelmoraXMLTag SaveSettings() = 0;
};
typedef Var<IVelmoraModuleSettingsManager, CVIDTemplate<GID_IVelmoraModuleSettingsManager>>
    VVelmoraModuleSettingsManager;
