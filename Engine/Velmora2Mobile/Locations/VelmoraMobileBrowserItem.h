// CVelmoraMobileBrowserItem (module "VelmoraMobileBrowserItem", 398): the content
// browser's row record; see Engine/API/IVelmoraMobileBrowserItem.h for the contract. A
// plain record without a lock: filled by one thread before it is published.
#pragma once

#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/API/IVelmoraMobileBrowserItem.h"
#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/Common/VelmoraImplements.h"

// Declares one row's fields and their starting values, which matter because a filler may set just
// some of them: the thumb loader's BuildItems sets the location, the main text and the two extra
// texts and leaves the rest as declared below. The setters that return int return 0 here in every
// case.
class CVelmoraMobileBrowserItem
    : public CImplements2<IVelmoraMobileBrowserItem, CVIDTemplate<GID_IVelmoraMobileBrowserItem>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  int SetType(EBrowserItemType type) override;
  int SetFullPath(IUString* path) override;
  int SetImage(IVelmoraDIB* image) override;
  int SetImage2(IVelmoraDIB* image) override;
  int SetImage3(IVelmoraDIB* image) override;
  int SetMainText(IUString* text) override;
  int SetText1(IUString* text) override;
  int SetText2(IUString* text) override;
  int SetImageMode(IUString* mode) override;
  int SetCAPS(uint32_t caps) override;
  int SetGroup(int group) override;
  int SetUserDefined(IVelmoraMobileStyle* style) override;
  int SetProgress(fixpoint<16> progress) override;
  int SetSize(int64_t bytes) override;
  int SetDuration(int64_t duration) override;
  int SetTime(int64_t time) override;
  int SetBookmark(IVelmoraFileBookmark* bookmark) override;
  int SetLocation(IVelmoraContentLocation* location) override;
  VVelmoraContentLocation GetLocation() override;
  void SetColors(SRGBColor c1, SRGBColor c2, SRGBColor c3) override;
  void GetColors(SRGBColor* c1, SRGBColor* c2, SRGBColor* c3) override;
  EBrowserItemType GetType() override;
  VUString GetFullPath() override;
  VVelmoraDIB GetImage() override;
  VVelmoraDIB GetImage2() override;
  VVelmoraDIB GetImage3() override;
  VUString GetMainText() override;
  VUString GetText1() override;
  VUString GetText2() override;
  uint32_t GetCAPS() override;
  fixpoint<16> GetProgress() override;
  VUString GetImageMode() override;
  VVelmoraFileBookmark GetBookmark() override;
  VVelmoraMobileStyle GetUserDefined() override;
  int64_t GetSize() override;
  int64_t GetDuration() override;
  int64_t GetTime() override;
  int GetGroup() override;
  VVelmoraMobileBrowserItem Clone() override;
  const char* GetModuleName() override { return "VelmoraMobileBrowserItem"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileBrowserItem; }

 private:
  // Shared by the three colours below, so GetColors on a row that had no SetColors call yields
  // 255, 255, 255, 0 for each.
  static constexpr SRGBColor kNoColour{255, 255, 255, 0};  // white, alpha 0

  // Rows built by the thumb loader keep this 1, since BuildItems does not call SetType.
  EBrowserItemType m_type = 1;
  VVelmoraDIB m_image;
  VVelmoraDIB m_image2;
  VVelmoraDIB m_image3;
  VUString m_mainText;
  uint32_t m_caps = 0;
  fixpoint<16> m_progress = fixpoint<16>(-65536);
  VUString m_text1;
  VUString m_text2;
  VUString m_imageMode;
  // SetGroup accepts any int, so a stored -1 cannot be told from a group that was not set.
  int m_group = -1;
  VUString m_fullPath;
  VVelmoraFileBookmark m_bookmark;
  // Zero is both the starting value and a value the setters accept, so a reader cannot tell an
  // unset size, duration or time from a stored zero.
  int64_t m_size = 0;
  int64_t m_duration = 0;
  int64_t m_time = 0;
  // Stays empty until SetLocation; a reader must test the handle before using it, as
  // StartAutoPreloading does.
  VVelmoraContentLocation m_location;
  VVelmoraMobileStyle m_userDefined;
  SRGBColor m_colour1 = kNoColour;
  SRGBColor m_colour2 = kNoColour;
  SRGBColor m_colour3 = kNoColour;
};
