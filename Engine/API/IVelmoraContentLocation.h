// Content locations: IVelmoraContentLocation (378) is one browsable source of items (a
// disk folder, a file, the service's channel playlist, a video-on-demand or XML catalog,
// a test list, the root that gathers them) and at the same time one entry (name, logo,
// URLs, programme, the reaction to a click). IVelmoraContentLocationHelper (379) is what a
// location asks of its user (the TV application's channel model): icons, settings and
// event delivery.
//
// The registered locations are created by id 378 and an index whose order the TV
// application relies on: 0 TV2 (the channel playlist), 1 TV3 (the video-on-demand
// catalog), 2 Slash, 3 VideoFiles, 4 TV, 5 Catalog, 6 TavoTV, 7 TVList, 8 TVQel. The root
// answers 380 instead.
//
// Ownership: results are new references the caller owns; interface pointers passed in are
// borrowed, and a location keeps a helper only for the duration of a call. Threads: names,
// logos and reactions are asked on the browser's thread, Preload and GetSubLocations on
// the thumbnail loader's workers; the generation connects the two and is read and written
// under the location's own lock (2147483647: nothing more to prepare).
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraMobileTVProgram.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/API/VelmoraString.h"

// Layout wishes of a location's list. A location without a layout of its own leaves the
// record as the caller filled it; callers start from the defaults.
inline constexpr int32_t kLocationAlignGroup = 0x1;
inline constexpr int32_t kLocationAlignArrange = 0x2;
inline constexpr int32_t kLocationAlignSeparator = 0x4;
struct SLocationLayout {
  int32_t minWidth = 0;  // 0: the list's default item width
  int32_t flags = kLocationAlignGroup | kLocationAlignArrange;
};

// A cross-reference that a catalog entry may carry.
struct SLocationLink {
  VUString targetId;
  VUString albumId;
  VUString type;
  VUString attribute;
  int32_t order = 0;
};

// Wanted picture sizes; a location keeps them and hands them to the locations it makes.
struct SLocationSettings {
  int32_t thumbWidth = 0;
  int32_t thumbHeight = 0;
  int32_t logoWidth = 0;
  int32_t logoHeight = 0;
};

// What a catalog entry's buttons offer, and the reaction of each.
inline constexpr int32_t kButtonsChildren = 0x8000;
inline constexpr int32_t kButtonsLock = 0x4000;
inline constexpr int32_t kButtonsPlay = 0x2000;
inline constexpr int32_t kButtonsInfo = 0x40;
struct SXMLActionButtons {
  int32_t flags = 0;
  int32_t playReaction = 0;  // the play button
  int32_t infoReaction = 0;  // the info button
  int32_t itemReaction = 0;  // a click on the item
};

enum ELocationGroupName : int32_t {
  eLocationGroupInformation = 0,
  eLocationGroupBookmarks = 1,
  eLocationGroupContents = 2,
};

// Which skin view description of a location is meant.
enum EXMLView : int32_t {
  eXMLViewOwn = 0,  // the header of a catalog, or the view of an item
  eXMLViewOwnAlt = 1,
  eXMLViewSeparator = 2,
  eXMLViewItem = 3,
};

// The argument of GetReaction.
enum EContentLocationField : int32_t {
  eFieldPlayButton = 0,
  eFieldInfoButton = 1,
  eFieldItem = 2,
};

// Results of GetReaction.
inline constexpr int32_t kReactionNone = 0;
inline constexpr int32_t kReactionEnter = 1;   // open the entry as a folder
inline constexpr int32_t kReactionPlay = 2;
inline constexpr int32_t kReactionAction = 3;  // run the entry's action

// What the next preparation step produces (TranslateGeneration).
enum EContentLocationGeneration : int32_t {
  eGenerationStoredPictures = 3,
  eGenerationLogo = 4,
  eGenerationProgram = 5,
  eGenerationThumbnail = 6,
  eGenerationThumbnailRefresh = 7,
  eGenerationNothing = 8,
};
inline constexpr int32_t kGenerationDone = 2147483647;

// Icon kinds asked of the helper.
enum ELocationHelperIcon : int32_t {
  eIconDrive = 3,   // a drive of the device (file-system locations)
  eIconDevice = 4,  // the device itself
  eIconCatalogFolder = 6,  // a folder (also of the disk)
  eIconDefaultLogo = 7,  // also a disk file
  eIconFramedPicture = 8,  // the given picture framed as a thumbnail
};

// Capability bits (GetCAPS).
inline constexpr int32_t kLocationCapsPreload = 0x02;      // prepares pictures or data in the background
inline constexpr int32_t kLocationCapsService = 0x08;      // a service catalog entry: no extension filter
inline constexpr int32_t kLocationCapsInfo = 0x40;         // an information action is offered
inline constexpr int32_t kLocationCapsOnline = 0x100;      // the online catalog
inline constexpr int32_t kLocationCapsPlayAction = 0x2000; // a play action is offered

// Neutral results of the base location.
inline constexpr int kLocationNotSupported = -2;  // OnXMLAction, GetBlog, Preload
inline constexpr int kLocationNoLock = -1;        // GetLock

// Command events the service's channel playlist delivers through its helper (OnID, no
// sign) about its own loads: a load failed (the value: why, as text for people, empty
// when the service's answer was refused), and the first load that worked after failures.
inline constexpr unsigned int kLocationEventListFailed = 870;
inline constexpr unsigned int kLocationEventListRestored = 871;

class IVelmoraContentLocation;
typedef Var<IVelmoraContentLocation, CVIDTemplate<GID_IVelmoraContentLocation>> VVelmoraContentLocation;

class IVelmoraContentLocationHelper : public CInherits0 {
 public:
  // The event reaches the application on its main thread.
  virtual int DelegateEvent(IVelmoraEvent* event) = 0;
  // The thumbnail generator (561) that can grab a picture from a stream, or null.
  virtual VVelmoraObject GetDefaultThumbGenerator() = 0;
  // The icon of that kind (kind 8 frames `picture`), or null for a kind not served.
  virtual VVelmoraImage GetIcon(ELocationHelperIcon kind, IVelmoraImage* picture) = 0;
  virtual VVelmoraImage GetIconByName(const char16_t* name) = 0;
  // The bitmap wrapped as an image.
  virtual VVelmoraImage GetIconByDIB(IVelmoraDIB* dib) = 0;
  // The format label of a file extension, or null.
  virtual VUString GetFormat(IUString* extension) = 0;
  virtual int SetSetting(IUString* name, IUString* value) = 0;
  virtual int SetDataSetting(IUString* name, IVelmoraObject* value) = 0;
  virtual VVelmoraObject GetDataSetting(IUString* name) = 0;

  // The data setting as text; null when absent or not a string.
  VUString GetSetting(IUString* name) {
    VVelmoraObject o = GetDataSetting(name);
    return o ? VUString(VUString::TBase::Query(o.get())) : VUString();
  }
};
typedef Var<IVelmoraContentLocationHelper, CVIDTemplate<GID_IVelmoraContentLocationHelper>>
    VVelmoraContentLocationHelper;

// The operations in their table order. "Neutral" answers are those of the base class
// CContentLocation (Engine/Plugins/ContentLocation).
class IVelmoraContentLocation : public CInherits0 {
 public:
  // The module's short type id ("tv2"); static text.
  virtual const char16_t* GetLocationTypeID() = 0;
  // The type id, and "/" + base when there is a base.
  virtual VUString GetLocationTypeIDBase() = 0;
  virtual VUString GetFullURL() = 0;
  virtual VUString GetPreviewURL(bool highQuality) = 0;
  virtual VUString GetLocationID() = 0;
  virtual VUString GetLocationName() = 0;
  virtual VUString GetLocationFormat() = 0;
  virtual VUString GetLocationCaption() = 0;
  virtual void UpdateURLs(IVelmoraContentLocation* from) = 0;
  // The translation of "Information", "Bookmarks" or "Contains"; null for other values.
  virtual VUString GetLocationGroupName(ELocationGroupName group) = 0;
  // Engine time (100 ns) / bytes; -1 when the location has none.
  virtual int64_t GetLocationDuration() = 0;
  virtual int64_t GetLocationSize() = 0;
  virtual int GetLock() = 0;
  // Data to send with the next catalog request.
  virtual void SetXMLPost(IVelmoraXMLTag* data) = 0;
  // A bank of view records: VUString name -> CContentLocationXMLData.
  virtual void SetXMLViewData(ISmartBank* viewData) = 0;
  virtual void SetXMLView(EXMLView view, IVelmoraXMLTag* tag) = 0;
  // The view element; fills each out bank that is given (view records, macro strings).
  virtual VVelmoraXMLTag GetXMLView(EXMLView view, VSmartBank* viewData, VSmartBank* strings) = 0;
  virtual VVelmoraXMLTag GetXMLAction() = 0;
  virtual int OnXMLAction(IVelmoraXMLTag* action, IVelmoraContentLocationHelper* helper) = 0;
  virtual void SetBaseLocation(IVelmoraContentLocation* base) = 0;
  virtual void SetBase(IUString* base) = 0;
  virtual VUString GetBase() = 0;
  // The text with the location's macros expanded (dollar: `$` delimits too).
  virtual VUString GetString(IUString* text, bool dollar) = 0;
  virtual int GetLocationType() = 0;
  virtual VUString GetText() = 0;
  virtual int GetBlog(VSmartArray* titles, VSmartArray* texts) = 0;
  virtual VVelmoraImage GetThumbnail(IVelmoraContentLocationHelper* helper) = 0;
  virtual VVelmoraImage GetLogo(IVelmoraContentLocationHelper* helper) = 0;
  // Logo and thumbnail combined.
  virtual VVelmoraImage GetCombiLogo(IVelmoraContentLocationHelper* helper) = 0;
  virtual void SetThumbnail(IVelmoraDIB* bitmap, bool store) = 0;
  virtual VVelmoraMobileTVProgram GetProgram() = 0;
  virtual VVelmoraMobileTVProgramDay GetCurrentProgram() = 0;
  virtual void GetLayout(SLocationLayout* layout) = 0;
  virtual void SetGeneration(int generation) = 0;
  virtual EContentLocationGeneration TranslateGeneration(int generation) = 0;
  virtual int GetGeneration() = 0;
  // done may be null.
  virtual int Preload(int step, bool* done, IVelmoraContentLocationHelper* helper) = 0;
  virtual int CancelPreload(IVelmoraContentLocationHelper* helper) = 0;
  virtual int GetCAPS() = 0;
  virtual int GetReaction(EContentLocationField field) = 0;
  // mask: what to drop.
  virtual void Compress(uint32_t mask) = 0;
  virtual void SetLocationSettings(const SLocationSettings* settings) = 0;
  virtual void GetLink(SLocationLink* link) = 0;
  // 0 when valid.
  virtual int IsValid() = 0;
  virtual VFolderNotificator GetNotificator() = 0;
  // An enumerator of IVelmoraContentLocation.
  virtual VVelmoraEnumerator GetSubLocations(IUString* mask, bool useCache, IVelmoraContentLocationHelper* helper) = 0;
  virtual int CancelGetSubLocations() = 0;
  // The chain of IVelmoraContentLocation from this location down to the one with that id.
  virtual VSmartArray LoadID(IUString* path, IVelmoraContentLocationHelper* helper) = 0;
};
