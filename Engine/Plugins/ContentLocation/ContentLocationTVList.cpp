/*
 * Turns a text file of streams into child locations. One class serves as list and as entry: a null
 * m_url marks the list, which alone reads the file, and an entry lists nothing. GetSubLocations
 * loads the file within a size limit, ParseList checks the whole text, and only then are entries
 * made, so one bad line leaves the list empty instead of partly filled. Nothing is cached between
 * listings.
 */
#include "Engine/Plugins/ContentLocation/ContentLocationTVList.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Engine/API/IAXLogger.h"

namespace {

void LogLine(const std::string& text) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(UStrFromUtf8(text.c_str()));
}

bool HasControlOrSpace(const std::string& s) {
  // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
  // count as below 0x20.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F || c == ' ') return true;
  return false;
}

// Spaces are fine in a display name. A tab is 0x09, so a second tab on a line makes the name
// invalid.
bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

CContentLocationTVList::CContentLocationTVList(IUString* url, IUString* name, IVelmoraDIB* logo)
    : m_url(url), m_name(name), m_logo(logo) {}

VUString CContentLocationTVList::GetFullURL() { return m_url ? m_url : UStr(u""); }

VUString CContentLocationTVList::GetLocationID() { return m_url ? m_url : UStr(u"tvlist"); }

VUString CContentLocationTVList::GetLocationName() { return m_name ? m_name : UStr(u"TV List"); }

int CContentLocationTVList::GetLocationType() { return m_url ? 2 : 4; }

// The name tells entry from list here. An entry shows the logo it was built with, or none; the
// list uses the helper's named icon.
VVelmoraImage CContentLocationTVList::GetLogo(IVelmoraContentLocationHelper* helper) {
  if (m_name) return m_logo ? VVelmoraImage::Query(m_logo.Object()) : VVelmoraImage();
  return helper ? helper->GetIconByName(u"file_tv_folder") : VVelmoraImage();
}

// The id is ignored: the chain is this object alone, so a saved place inside the list comes back
// as the list.
VSmartArray CContentLocationTVList::LoadID(IUString*, IVelmoraContentLocationHelper*) {
  VSmartArray chain(VelmoraCreate);
  if (chain) chain->Add(QueryInterfaceID(GID_IVelmoraContentLocation));
  return chain;
}

bool CContentLocationTVList::ParseList(const std::string& text, std::vector<std::pair<std::string, std::string>>* entries,
                                       std::string* why) {
  entries->clear();
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Skipped lines count too, so the number in the message matches the one a text editor shows.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    // Without a tab, tab is npos and substr takes the whole line as the URL. A line that starts
    // with a tab has an empty URL and is refused below.
    std::string url = line.substr(0, tab);
    std::string name = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    const bool address = url.find("://") != std::string::npos || url[0] == '/';
    if (url.empty() || HasControlOrSpace(url) || !address || HasControl(name)) {
      *why = "line " + std::to_string(number) + " is not a stream entry";
      entries->clear();
      return false;
    }
    // Checked before adding, so entry 1,000 is accepted and entry 1,001 rejects the whole list.
    if (entries->size() == kMaxEntries) {
      *why = "more than " + std::to_string(kMaxEntries) + " entries";
      entries->clear();
      return false;
    }
    entries->emplace_back(url, name.empty() ? url : name);
  }
  if (entries->empty()) {
    *why = "no entries";
    return false;
  }
  return true;
}

VVelmoraEnumerator CContentLocationTVList::GetSubLocations(IUString*, bool, IVelmoraContentLocationHelper*) {
  VSmartArray list(VelmoraCreate);
  if (!list || m_url) return list ? list->Enumerate(false) : VVelmoraEnumerator();
  const char* path = std::getenv(kStreamsVariable);
  if (!path || !*path) return list->Enumerate(false);
  std::string text, why;
  std::vector<std::pair<std::string, std::string>> entries;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    why = "cannot be read";
  } else {
    std::ostringstream content;
    char buffer[4096];
    // The last, partial block makes read fail but still leaves a count, hence the second test: a
    // 5,000-byte file gives 4,096, then 904, then 0. Stopping once past the limit keeps at most
    // one block more than 1 MiB in memory.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
      content.write(buffer, file.gcount());
      if (size_t(content.tellp()) > kMaxFileBytes) break;
    }
    text = content.str();
    if (text.size() > kMaxFileBytes) why = "is larger than 1 MiB";
  }
  // A reading error already has its reason, and the short circuit then skips ParseList, which
  // would overwrite it.
  if (!why.empty() || !ParseList(text, &entries, &why)) {
    // The file's name is the developer's own setting; entries are never logged.
    LogLine(std::string("Test stream list ") + path + ": " + why + "; the list is empty");
    return list->Enumerate(false);
  }
  for (const auto& [url, name] : entries) {
    Var<CContentLocationTVList> entry(
        VelmoraNew<CContentLocationTVList>(UStrFromUtf8(url.c_str()), UStrFromUtf8(name.c_str()), nullptr));
    if (entry) list->Add(entry->QueryInterfaceID(GID_IVelmoraContentLocation));
  }
  return list->Enumerate(false);
}
