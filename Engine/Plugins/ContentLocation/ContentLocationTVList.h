// CContentLocationTVList (registered location 7, module "ContentLocationTVList"): a
// developer's list of test streams, and each of its entries (one class for both).
//
// The list is not built in: it is read, at every listing, from the file that the
// environment variable VELMORA_TEST_STREAMS names (absent in normal runs: an empty
// list). The file is UTF-8 text, one entry per line: the stream URL, optionally a tab
// and the display name (the URL is the name without one); blank lines and lines
// starting with "#" are skipped. A file that cannot be read, is empty, is larger than
// 1 MiB, holds more than 1,000 entries or has a line that is not an entry gives an empty
// list and one log line. The log never shows an entry's URL.
//
// Entries are never prepared (no capability 0x02); capability 0x08 lets the thumbnail
// loader list them without its extension filter.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Engine/Plugins/ContentLocation/ContentLocation.h"

class CContentLocationTVList : public CContentLocation {
 public:
  static constexpr const char* kStreamsVariable = "VELMORA_TEST_STREAMS";
  static constexpr size_t kMaxFileBytes = 1 << 20;
  static constexpr size_t kMaxEntries = 1000;

  // The list itself.
  CContentLocationTVList() = default;
  // An entry.
  CContentLocationTVList(IUString* url, IUString* name, IVelmoraDIB* logo);

  const char16_t* GetLocationTypeID() override { return u"tvlist"; }
  VUString GetFullURL() override;
  VUString GetLocationID() override;
  VUString GetLocationName() override;
  VUString GetLocationFormat() override { return VUString(); }
  VUString GetLocationCaption() override { return VUString(); }
  int64_t GetLocationDuration() override { return -1; }
  int64_t GetLocationSize() override { return -1; }
  int GetLocationType() override;
  VVelmoraImage GetThumbnail(IVelmoraContentLocationHelper* helper) override { return GetLogo(helper); }
  VVelmoraImage GetLogo(IVelmoraContentLocationHelper* helper) override;
  VVelmoraImage GetCombiLogo(IVelmoraContentLocationHelper* helper) override { return GetLogo(helper); }
  EContentLocationGeneration TranslateGeneration(int) override { return EContentLocationGeneration(1); }
  int GetCAPS() override { return kLocationCapsService; }
  int IsValid() override { return 0; }
  VFolderNotificator GetNotificator() override { return VFolderNotificator(); }
  VVelmoraEnumerator GetSubLocations(IUString* mask, bool useCache, IVelmoraContentLocationHelper* helper) override;
  VSmartArray LoadID(IUString* path, IVelmoraContentLocationHelper* helper) override;
  const char* GetModuleName() override { return "ContentLocationTVList"; }

  // The entries (URL, name) of a list file's text; false when the text is not a list.
  static bool ParseList(const std::string& text, std::vector<std::pair<std::string, std::string>>* entries,
                        std::string* why);

 private:
  VUString m_url;
  VUString m_name;
  VVelmoraDIB m_logo;
};
