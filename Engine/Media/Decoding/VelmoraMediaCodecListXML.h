// CVelmoraMediaCodecListXML (module "VelmoraMediaCodecListXML", IVelmoraMediaCodecListXML,
// id 516): known codecs read from an XML document, looked up by media-subtype GUID.
//
// The document: any root element (its "name" attribute names the list); each direct
// child named exactly "VIDEOFILTER" or "AUDIOFILTER" is one codec, read from the
// attributes "fourccid" (the code as text, first character in the lowest byte),
// "fourccint" ("0x" and hex digits, used only without "fourccid"), "guid" (32 hex
// digits), "name", "version" (decimal), "filterlink" and "sitelink". The two links are
// kept crosswise as the format has them: "filterlink" is the item's site address,
// "sitelink" its download address. Both are display text; nothing here fetches them.
//
// The list is a bank keyed by boxed GUIDs (a GUID comparator), made anew by every Init;
// before the first Init there is none and GetItem answers null. Every operation holds the
// object mutex.
//
// CCodecListItem (IVelmoraMediaCodecListItem, 515): one entry, fixed at construction.
#pragma once

#include "Engine/API/IVelmoraMediaCodecList.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraImplements.h"

class CCodecListItem
    : public CImplements1<IVelmoraMediaCodecListItem, CVIDTemplate<GID_IVelmoraMediaCodecListItem>, CVelmoraObject> {
 public:
  CCodecListItem(IUString* name, IUString* siteURL, IUString* downloadURL, uint32_t fourcc, const SGUID* guid,
                 int version);

  SGUID GetGUID() override { return m_guid; }
  VUString GetCodecName() override { return m_name; }
  uint32_t GetCodecFourCC() override { return m_fourcc; }
  VUString GetCodecSiteURL() override { return m_siteURL; }
  VUString GetAutodownloadURL() override { return m_downloadURL; }
  int GetVersion() override { return m_version; }

 private:
  const VUString m_name;
  const VUString m_siteURL;
  const VUString m_downloadURL;
  const uint32_t m_fourcc;
  SGUID m_guid;
  const int m_version;
};

class CVelmoraMediaCodecListXML
    : public CImplements2<IVelmoraMediaCodecListXML, CVIDTemplate<GID_IVelmoraMediaCodecListXML>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraMediaCodecListXML();
  ~CVelmoraMediaCodecListXML() override;

  VVelmoraMediaCodecListItem GetItem(IVelmoraGUID* guid) override;
  int Init(IVelmoraXMLTag* root) override;

  const char* GetModuleName() override { return "VelmoraMediaCodecListXML"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaCodecListXML; }

  // The list's name (the root's "name" attribute), null before Init.
  VUString GetListName();

  // The FourCC of a "fourccid" text: the low bytes of its first four units, the first in
  // the lowest byte.
  static uint32_t FourCCFromText(IUString* text);
  // The FourCC of a "fourccint" text: "0x" and hex digits read from the last back to the
  // third, 4 bits each (other characters count as their code minus 55; the shift wraps
  // after 32 bits); 0 without the prefix or below three units.
  static uint32_t FourCCFromHex(IUString* text);

 private:
  VSmartBank m_bank;
  VUString m_name;
  VVelmoraMediaOps m_ops;
};
