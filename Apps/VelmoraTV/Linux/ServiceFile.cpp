/*
 * Turns the user's service file into an SServiceSettings and looks after the permissions around
 * it. ReadServiceFile checks the file on disk, loads it and hands the bytes to
 * ParseServiceDocument, which accepts the document as a whole or not at all. Failures go through
 * Fail, so a caller never sees half-filled settings. The permission helpers stand apart from
 * parsing and report through their return values.
 */
#include "Apps/VelmoraTV/Linux/ServiceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <vector>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraXML.h"

namespace velmora::tv {

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

// A missing attribute and an empty one both come back as an empty string, so callers cannot tell
// them apart.
std::u16string Value(IVelmoraXMLTag* tag, const char16_t* name) {
  VUString v = tag->GetParameter(name, -1);
  return v ? std::u16string(UView(v)) : std::u16string();
}

bool NameIs(IVelmoraXMLTag* tag, std::u16string_view name) {
  VUString n = tag->GetName();
  return n && UView(n) == name;
}

// The reasons passed in are fixed texts, which keeps values from the file out of the message.
EServiceFileResult Fail(SServiceSettings* out, std::string* problem, const char* why) {
  *out = SServiceSettings();
  if (problem) *problem = why;
  return eServiceFileInvalid;
}

}  // namespace

EServiceFileResult ParseServiceDocument(const uint8_t* bytes, size_t size, SServiceSettings* out,
                                        std::string* problem) {
  if (size == 0) return Fail(out, problem, "the file is empty");
  // Checked before the buffer is filled, which also keeps the int(size) conversion below in range.
  if (size > kServiceFileMaxBytes) return Fail(out, problem, "the file is too large");
  VDataBuffer buffer(VelmoraCreate);
  VVelmoraXMLTag root(VelmoraCreate);
  if (!buffer || !root || buffer->InitFromBuffer(bytes, int(size)) != 0)
    return Fail(out, problem, "out of memory");
  IVelmoraObject* source = buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream);
  if (!source || root->Load(VelmoraFromObject<IVelmoraSourceStream>(source), nullptr) != 0)
    return Fail(out, problem, "the file is not well-formed XML");
  if (!NameIs(root.get(), u"service")) return Fail(out, problem, "the root element is not <service>");

  // Filled locally and moved to *out only after the last check has passed.
  SServiceSettings s;
  s.base = Value(root.get(), u"base");
  if (s.base.empty()) return Fail(out, problem, "<service> has no base address");
  if (!IsServiceURL(s.base)) return Fail(out, problem, "the base address is not an http or https URL");

  int catalogs = 0;
  bool haveOperator = false, havePartner = false;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> children = root->TEnumerateTags();
  while (children && children->Next()) {
    VVelmoraXMLTag child = children->TGetCurrent();
    if (!child) continue;
    if (NameIs(child.get(), u"catalog")) {
      // Tested before the store, so catalogs never indexes past the end of s.catalogs.
      if (catalogs == kServiceCatalogCount) return Fail(out, problem, "more than four catalogs");
      std::u16string url = Value(child.get(), u"url");
      if (!IsServiceURL(url)) return Fail(out, problem, "a catalog address is not an http or https URL");
      s.catalogs[catalogs++] = std::move(url);
    } else if (NameIs(child.get(), u"operator")) {
      if (haveOperator) return Fail(out, problem, "more than one <operator>");
      haveOperator = true;
      s.operatorName = Value(child.get(), u"name");
      s.operatorIcon = Value(child.get(), u"icon");
      // The icon is optional: only one that is present has to be a usable address.
      if (!s.operatorIcon.empty() && !IsServiceURL(s.operatorIcon))
        return Fail(out, problem, "the operator icon is not an http or https URL");
    } else if (NameIs(child.get(), u"partner")) {
      if (havePartner) return Fail(out, problem, "more than one <partner>");
      havePartner = true;
      s.partnerUser = Value(child.get(), u"user");
      s.partnerPassword = Value(child.get(), u"password");
      // True when exactly one is empty: a user without a password fails, while both missing passes
      // as no partner login.
      if (s.partnerUser.empty() != s.partnerPassword.empty())
        return Fail(out, problem, "<partner> needs both a user and a password");
    }
    // Other elements are left for later versions of the file.
  }
  *out = std::move(s);
  if (problem) problem->clear();
  return eServiceFileRead;
}

EServiceFileResult ReadServiceFile(const std::string& path, SServiceSettings* out, std::string* problem) {
  *out = SServiceSettings();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
    // *problem is left untouched here.
    if (errno == ENOENT || errno == ENOTDIR) return eServiceFileAbsent;
    return Fail(out, problem, "the file cannot be read");
  }
  // Refused before opening, since opening a named pipe could block. stat follows links, so a link
  // to a regular file is accepted.
  if (!S_ISREG(st.st_mode)) return Fail(out, problem, "not a regular file");
  if (size_t(st.st_size) > kServiceFileMaxBytes) return Fail(out, problem, "the file is too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(out, problem, "the file cannot be read");
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(st.st_size));
  // Reads at most one byte past the limit, 65537 in all, so a file that grew after stat is refused
  // by the parser's size check instead of being cut short.
  char c;
  while (bytes.size() <= kServiceFileMaxBytes && in.get(c)) bytes.push_back(uint8_t(c));
  return ParseServiceDocument(bytes.data(), bytes.size(), out, problem);
}

int TightenSettingsFolder(const std::string& folder) {
  if (folder.empty()) return -1;
  // Working on one descriptor makes the check and the mode change apply to the same folder even if
  // the path is replaced in between. O_NOFOLLOW makes a link as the last component fail.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  struct stat st {};
  int r = ::fstat(fd, &st) == 0 ? 0 : -1;
  // Only removes bits: 0755 & 077 is 055, so the mode becomes 0755 & 0700 = 0700, while 0555
  // becomes 0500.
  if (r == 0 && (st.st_mode & 077) != 0)
    r = st.st_uid == ::geteuid() ? ::fchmod(fd, st.st_mode & 0700) : -1;
  ::close(fd);
  return r;
}

std::string ExposedServiceFileWarning(const std::string& path, const SServiceSettings& read) {
  if (read.partnerPassword.empty()) return std::string();
  struct stat st {};
  // Only the read bits count: 0640 warns, 0620 does not. A failed stat gives no warning.
  if (::stat(path.c_str(), &st) != 0 || (st.st_mode & (S_IRGRP | S_IROTH)) == 0) return std::string();
  char mode[8];
  // The mask leaves at most four octal digits, so the text and its terminator fit in mode.
  std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
  return "the service file " + path + " holds a password and others can read it (mode " + mode +
         "); it is used, but make it private: chmod 600 " + path;
}

}  // namespace velmora::tv
