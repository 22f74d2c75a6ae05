// CContentLocationRoot (module "ContentLocationRoot", 380): see
// Engine/API/IVelmoraContentLocationRoot.h. As a content location it is "root", named
// "MyPlaces", a folder without capabilities whose logo is the helper's icon of kind 5.
#pragma once

#include "Engine/API/IVelmoraContentLocationRoot.h"
#include "Engine/Plugins/ContentLocation/ContentLocation.h"

// Plays two roles. As a location it is the parent of the registered ones and answers with
// constants; as the root module it holds the navigation state. The two LoadID overloads belong to
// different roles and differ in their second parameter.
class CContentLocationRoot
    : public CExtends1<CContentLocation, IVelmoraContentLocationRoot, CVIDTemplate<GID_IVelmoraContentLocationRoot>> {
 public:
  // The icon kind of the root's logo.
  static constexpr int kRootIcon = 5;

  // Creates the registered locations at once, so the set is fixed for the life of the object.
  CContentLocationRoot();

  // The location.
  const char16_t* GetLocationTypeID() override { return u"root"; }
  // An empty text, not a null one as for format and caption below.
  VUString GetFullURL() override { return UStr(u""); }
  VUString GetLocationID() override { return UStr(u"root"); }
  VUString GetLocationName() override { return UStr(u"MyPlaces"); }
  VUString GetLocationFormat() override { return VUString(); }
  VUString GetLocationCaption() override { return VUString(); }
  int64_t GetLocationDuration() override { return -1; }
  int64_t GetLocationSize() override { return -1; }
  int GetLocationType() override { return 4; }
  VVelmoraImage GetThumbnail(IVelmoraContentLocationHelper* helper) override { return GetLogo(helper); }
  VVelmoraImage GetLogo(IVelmoraContentLocationHelper* helper) override;
  VVelmoraImage GetCombiLogo(IVelmoraContentLocationHelper* helper) override { return GetLogo(helper); }
  EContentLocationGeneration TranslateGeneration(int generation) override;
  int GetCAPS() override { return 0; }
  // 0 is the valid answer here: GetSubLocations and CheckPath keep a location only when it returns
  // 0.
  int IsValid() override { return 0; }
  VFolderNotificator GetNotificator() override { return VFolderNotificator(); }
  VVelmoraEnumerator GetSubLocations(IUString* mask, bool useCache, IVelmoraContentLocationHelper* helper) override;
  // The root cannot be rebuilt from an id through this overload; the null array says so. Restoring
  // a place goes through the overload with a type id.
  VSmartArray LoadID(IUString*, IVelmoraContentLocationHelper*) override { return VSmartArray(nullptr); }

  // The root.
  int SetHelper(IVelmoraContentLocationHelper* helper) override;
  // Returns 0 when the path was replaced, or -1 with the old path still in place.
  int LoadID(IUString* id, IUString* typeID) override;
  VSmartArray GetPath() override;
  int SetPath(ISmartArray* path) override;
  VVelmoraContentLocation GetCurrentLocation() override;
  VVelmoraEnumerator GetLocations(IUString* mask) override;
  int CheckPath(int keep) override;
  int GoParent() override;
  int GoSubLocation(IVelmoraContentLocation* location) override;

  // Every registered location, valid or not, in registry order.
  VSmartArray GetAllLocations() { return m_locations; }

  const char* GetModuleName() override { return "ContentLocationRoot"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraContentLocationRoot; }

 private:
  // Filled once in the constructor; it may hold locations that are not valid at the moment.
  VSmartArray m_locations;
  // Null until SetHelper is called, and handed to the locations as it is.
  VVelmoraContentLocationHelper m_helper;
  // From the first level below the root to the current location. Empty means that the root itself
  // is current.
  VSmartArray m_path;
};
