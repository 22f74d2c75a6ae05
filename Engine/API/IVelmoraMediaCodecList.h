// What a player tells its user when a stream or a file cannot be played: a list of known
// codecs read from an XML document, and the resolver that collects the media subtypes no
// codec took.
//
//   IVelmoraMediaCodecListItem (515)   one codec: name, FourCC, media-subtype GUID,
//                                      version and two web addresses (display text only:
//                                      nothing in the engine fetches or opens them)
//   IVelmoraMediaCodecList (514)       the entry for a media-subtype GUID
//   IVelmoraMediaCodecListXML (516)    a codec list read from a document
//   IVelmoraRenderingResolver (596)    the can't-render callback of a media chain (also
//                                      the source side's can't-render-file callback, 594)
//
// The classes are in Engine/Media/Decoding. Ownership: a Var result is the caller's
// reference; pointer arguments are borrowed. Every operation of the list and the resolver
// holds the object's lock; an item never changes after construction.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Common/VelmoraGeometry.h"

// One codec of a list. Name and addresses may be null; FourCC 0 when the list gave none;
// version -1 when the list gave none.
class IVelmoraMediaCodecListItem : public CInherits0 {
 public:
  virtual SGUID GetGUID() = 0;
  virtual VUString GetCodecName() = 0;
  virtual uint32_t GetCodecFourCC() = 0;
  virtual VUString GetCodecSiteURL() = 0;
  virtual VUString GetAutodownloadURL() = 0;
  virtual int GetVersion() = 0;
};
typedef Var<IVelmoraMediaCodecListItem, CVIDTemplate<GID_IVelmoraMediaCodecListItem>> VVelmoraMediaCodecListItem;

// GetItem: the entry for a media-subtype GUID (a FourCC subtype is looked up with its
// letters in upper case), a placeholder named "Unknown Decoder" when the list has none,
// null before the list was filled.
class IVelmoraMediaCodecList : public CInherits0 {
 public:
  virtual VVelmoraMediaCodecListItem GetItem(IVelmoraGUID* guid) = 0;
};
typedef Var<IVelmoraMediaCodecList, CVIDTemplate<GID_IVelmoraMediaCodecList>> VVelmoraMediaCodecList;

// Init: a new list from the VIDEOFILTER and AUDIOFILTER children of root; -1 for a null
// root or for an entry with neither GUID nor FourCC (the entries before it stay), else 0.
class IVelmoraMediaCodecListXML : public CInherits1<IVelmoraMediaCodecList, CVIDTemplate<GID_IVelmoraMediaCodecList>> {
 public:
  virtual int Init(IVelmoraXMLTag* root) = 0;
};
typedef Var<IVelmoraMediaCodecListXML, CVIDTemplate<GID_IVelmoraMediaCodecListXML>> VVelmoraMediaCodecListXML;

// The can't-render callback. CantRenderStream answers kCantRenderIgnore (16) for a stream
// with an ignored subtype (and for every stream while the ignore list is null), else
// kCantRenderImpossible (18), collecting the subtypes it met. After a first problem every
// stream answers 18 at once until Init.
//   Init             forget problems, collected GUIDs and the progress event; an empty
//                    ignore list
//   SetIgnoredGUIDs  the subtypes to ignore (null: ignore every stream); 0
//   HasProblems      whether a stream or a file failed; *progress (when given) gets the
//                    progress event of the last failed file
//   GetCollectedGUIDs  the subtypes of the problem streams in the order met, or null
//   TranslateGUID    the codec list's entry (or placeholder); null without a list
//   TranslateCodec   "<FOURCC> name" or "<0xHEX> name"; null without a list
//   LoadCodecBase    reads a codec list from an XML file: -1 for a null path or a file
//                    that cannot be opened, the XML reader's negative result, else the
//                    list's Init result (a list is kept only when that is 0 or more)
class IVelmoraRenderingResolver
    : public CInherits1<IVelmoraCantRenderStreamCallback, CVIDTemplate<GID_IVelmoraCantRenderStreamCallback>> {
 public:
  virtual void Init() = 0;
  virtual int SetIgnoredGUIDs(VSmartTArray<VVelmoraGUID> guids) = 0;
  virtual bool HasProblems(VVelmoraMediaEvent_Progress* progress) = 0;
  virtual VSmartTArray<VVelmoraGUID> GetCollectedGUIDs() = 0;
  virtual VUString TranslateCodec(SGUID guid) = 0;
  virtual VVelmoraMediaCodecListItem TranslateGUID(SGUID guid) = 0;
  virtual int LoadCodecBase(IUString* path) = 0;
};
typedef Var<IVelmoraRenderingResolver, CVIDTemplate<GID_IVelmoraRenderingResolver>> VVelmoraRenderingResolver;
