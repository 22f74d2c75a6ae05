// IVelmoraMobileBrowserItem (398, module "VelmoraMobileBrowserItem"): one entry of a
// content-browser list: its kind, texts, up to three pictures, colours, a progress value,
// size, duration and time, a group number, a bookmark, an optional own style and the
// content location it stands for. A plain record: every setter stores its argument (a
// counted reference for objects and strings, a copy for values; an empty object clears
// the field) and returns 0; every getter returns the field (a new reference for objects).
//
// Clone copies everything except the second and third images, the location and the own
// style; object fields are shared by reference. No locking: the thumbnail loader fills an
// item before it publishes it; whoever changes a published item must not race readers.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraFixpoint.h"

class IVelmoraContentLocation;
typedef Var<IVelmoraContentLocation, CVIDTemplate<GID_IVelmoraContentLocation>> VVelmoraContentLocation;
class IVelmoraMobileStyle;
typedef Var<IVelmoraMobileStyle, CVIDTemplate<GID_IVelmoraMobileStyle>> VVelmoraMobileStyle;

// The kind of row; the content browser picks a template by it. 1 is a new item's kind.
typedef int EBrowserItemType;

class IVelmoraMobileBrowserItem;
typedef Var<IVelmoraMobileBrowserItem, CVIDTemplate<GID_IVelmoraMobileBrowserItem>> VVelmoraMobileBrowserItem;

class IVelmoraMobileBrowserItem : public CInherits0 {
 public:
  virtual int SetType(EBrowserItemType type) = 0;
  virtual int SetFullPath(IUString* path) = 0;
  virtual int SetImage(IVelmoraDIB* image) = 0;
  virtual int SetImage2(IVelmoraDIB* image) = 0;
  virtual int SetImage3(IVelmoraDIB* image) = 0;
  virtual int SetMainText(IUString* text) = 0;
  virtual int SetText1(IUString* text) = 0;
  virtual int SetText2(IUString* text) = 0;
  virtual int SetImageMode(IUString* mode) = 0;
  virtual int SetCAPS(uint32_t caps) = 0;
  virtual int SetGroup(int group) = 0;
  virtual int SetUserDefined(IVelmoraMobileStyle* style) = 0;
  // 16.16 fixed point; -1.0 means no progress.
  virtual int SetProgress(fixpoint<16> progress) = 0;
  virtual int SetSize(int64_t bytes) = 0;
  virtual int SetDuration(int64_t duration) = 0;  // engine time, 100 ns
  virtual int SetTime(int64_t time) = 0;          // engine time, 100 ns
  virtual int SetBookmark(IVelmoraFileBookmark* bookmark) = 0;
  virtual int SetLocation(IVelmoraContentLocation* location) = 0;
  virtual VVelmoraContentLocation GetLocation() = 0;
  virtual void SetColors(SRGBColor c1, SRGBColor c2, SRGBColor c3) = 0;
  virtual void GetColors(SRGBColor* c1, SRGBColor* c2, SRGBColor* c3) = 0;
  virtual EBrowserItemType GetType() = 0;
  virtual VUString GetFullPath() = 0;
  virtual VVelmoraDIB GetImage() = 0;
  virtual VVelmoraDIB GetImage2() = 0;
  virtual VVelmoraDIB GetImage3() = 0;
  virtual VUString GetMainText() = 0;
  virtual VUString GetText1() = 0;
  virtual VUString GetText2() = 0;
  virtual uint32_t GetCAPS() = 0;
  virtual fixpoint<16> GetProgress() = 0;
  virtual VUString GetImageMode() = 0;
  virtual VVelmoraFileBookmark GetBookmark() = 0;
  virtual VVelmoraMobileStyle GetUserDefined() = 0;
  virtual int64_t GetSize() = 0;
  virtual int64_t GetDuration() = 0;
  virtual int64_t GetTime() = 0;
  virtual int GetGroup() = 0;
  virtual VVelmoraMobileBrowserItem Clone() = 0;
};
