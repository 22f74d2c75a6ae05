// CContentLocation: the common base of every content location. It gives each operation
// of IVelmoraContentLocation a neutral answer (null texts and objects, -1 lock, -2 for
// what it cannot do, 0 reactions) and keeps the one state all locations share: the
// preload generation, read and written under the object's recursive lock (m_mutex), which
// subclasses use for their own state too.
//
// Subclasses supply the pure operations (type id, URLs, names, images, sub-locations)
// and their module identity (the main interface id is 378).
#pragma once

#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/Common/VelmoraImplements.h"

class CContentLocation : public CImplements2<IVelmoraContentLocation, CVIDTemplate<GID_IVelmoraContentLocation>,
                                             IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CContentLocation() = default;
  // A location made from another starts at that one's generation.
  CContentLocation(CContentLocation& other);

  VUString GetLocationTypeIDBase() override;
  VUString GetPreviewURL(bool highQuality) override;
  void UpdateURLs(IVelmoraContentLocation* from) override;
  VUString GetLocationGroupName(ELocationGroupName group) override;
  int GetLock() override;
  void SetXMLPost(IVelmoraXMLTag* data) override;
  void SetXMLViewData(ISmartBank* viewData) override;
  void SetXMLView(EXMLView view, IVelmoraXMLTag* tag) override;
  VVelmoraXMLTag GetXMLView(EXMLView view, VSmartBank* viewData, VSmartBank* strings) override;
  VVelmoraXMLTag GetXMLAction() override;
  int OnXMLAction(IVelmoraXMLTag* action, IVelmoraContentLocationHelper* helper) override;
  void SetBaseLocation(IVelmoraContentLocation* base) override;
  void SetBase(IUString* base) override;
  VUString GetBase() override;
  VUString GetString(IUString* text, bool dollar) override;
  VUString GetText() override;
  int GetBlog(VSmartArray* titles, VSmartArray* texts) override;
  void SetThumbnail(IVelmoraDIB* bitmap, bool store) override;
  VVelmoraMobileTVProgram GetProgram() override;
  VVelmoraMobileTVProgramDay GetCurrentProgram() override;
  void GetLayout(SLocationLayout* layout) override;
  void SetGeneration(int generation) override;
  int GetGeneration() override;
  int Preload(int step, bool* done, IVelmoraContentLocationHelper* helper) override;
  int CancelPreload(IVelmoraContentLocationHelper* helper) override;
  int GetReaction(EContentLocationField field) override;
  void Compress(uint32_t mask) override;
  void SetLocationSettings(const SLocationSettings* settings) override;
  void GetLink(SLocationLink* link) override;
  int CancelGetSubLocations() override;

  unsigned int GetMainInterfaceID() override { return GID_IVelmoraContentLocation; }

 private:
  int m_generation = 0;
};
