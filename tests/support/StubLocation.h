// A content location that answers every question neutrally: nothing to list, no pictures,
// not valid. Test and bench locations derive from it and override what they script (each
// still names its type and module).
#pragma once

#include "Engine/Plugins/ContentLocation/ContentLocation.h"

class StubLocation : public CContentLocation {
 public:
  StubLocation() = default;
  StubLocation(StubLocation& other) : CContentLocation(other) {}

  VUString GetFullURL() override { return VUString(); }
  VUString GetLocationID() override { return VUString(); }
  VUString GetLocationName() override { return VUString(); }
  VUString GetLocationFormat() override { return VUString(); }
  VUString GetLocationCaption() override { return VUString(); }
  int64_t GetLocationDuration() override { return -1; }
  int64_t GetLocationSize() override { return -1; }
  int GetLocationType() override { return 0; }
  VVelmoraImage GetThumbnail(IVelmoraContentLocationHelper*) override { return VVelmoraImage(); }
  VVelmoraImage GetLogo(IVelmoraContentLocationHelper*) override { return VVelmoraImage(); }
  VVelmoraImage GetCombiLogo(IVelmoraContentLocationHelper*) override { return VVelmoraImage(); }
  EContentLocationGeneration TranslateGeneration(int) override { return eGenerationNothing; }
  int GetCAPS() override { return 0; }
  int IsValid() override { return 0; }
  VFolderNotificator GetNotificator() override { return VFolderNotificator(); }
  VVelmoraEnumerator GetSubLocations(IUString*, bool, IVelmoraContentLocationHelper*) override {
    return VVelmoraEnumerator();
  }
  VSmartArray LoadID(IUString*, IVelmoraContentLocationHelper*) override { return VSmartArray(nullptr); }
};
