#include "Engine/Media/Decoding/VelmoraMediaCodecListXML.h"

#include "Engine/API/VelmoraMediaGUIDs.h"

namespace {
typedef Var<IVelmoraGUIDComparator, CVIDTemplate<GID_IVelmoraGUIDComparator>> VVelmoraGUIDComparator;

bool NameIs(IUString* name, std::u16string_view expected) { return UView(name) == expected; }

// A new boxed GUID holding v (null when none can be made).
VVelmoraGUID BoxGUID(const SGUID& v) {
  VVelmoraGUID g(VelmoraCreate);
  if (g) g->SetValue(&v);
  return g;
}
}  // namespace

// ---- CCodecListItem ----

CCodecListItem::CCodecListItem(IUString* name, IUString* siteURL, IUString* downloadURL, uint32_t fourcc,
                               const SGUID* guid, int version)
    : m_name(name), m_siteURL(siteURL), m_downloadURL(downloadURL), m_fourcc(fourcc), m_version(version) {
  if (guid) m_guid = *guid;
}

// ---- CVelmoraMediaCodecListXML ----

CVelmoraMediaCodecListXML::CVelmoraMediaCodecListXML() = default;
CVelmoraMediaCodecListXML::~CVelmoraMediaCodecListXML() = default;

// "DIVX" gives 0x58564944: D (0x44) fills bits 0 to 7 and X (0x58) bits 24 to 31. A shorter text
// leaves the upper bytes zero, and units after the fourth are ignored.
uint32_t CVelmoraMediaCodecListXML::FourCCFromText(IUString* text) {
  uint32_t code = 0;
  const std::u16string_view t = UView(text);
  for (size_t i = 0; i < t.size() && i < 4; ++i) code |= uint32_t(t[i] & 0xFF) << (8 * i);
  return code;
}

// "0x1F" is read as F (15) at shift 0, then 1 at shift 4, which gives 31. The prefix must have a
// small x.
uint32_t CVelmoraMediaCodecListXML::FourCCFromHex(IUString* text) {
  const std::u16string_view t = UView(text);
  if (t.size() < 3 || t[0] != u'0' || t[1] != u'x') return 0;
  uint32_t code = 0;
  unsigned shift = 0;
  // The test looks at i before the decrement, so the last index handled is 2 and the prefix is
  // never read as digits.
  for (size_t i = t.size(); i-- > 2;) {
    const char16_t c = t[i];
    uint32_t digit;
    if (c >= u'0' && c <= u'9')
      digit = uint32_t(c - u'0');
    else if (c >= u'a' && c <= u'f')
      digit = uint32_t(c - u'a' + 10);
    else
      digit = uint32_t(int32_t(c) - 55);  // 'A'..'F' give 10..15; anything else its own odd value
    code |= digit << shift;
    // The mask keeps the shift below the 32 bits of the code, where a larger one would be
    // undefined. A ninth digit is ORed into bits 0 to 3 again.
    shift = (shift + 4) & 31;
  }
  return code;
}

int CVelmoraMediaCodecListXML::Init(IVelmoraXMLTag* root) {
  CAutoLock lock(m_mutex);
  int result = root ? 0 : -1;
  if (!m_ops) m_ops.Create();
  // A null root answers -1 and leaves the bank and name of the last Init in place.
  if (!root) return result;

  VSmartBank bank(VelmoraCreate);
  VVelmoraGUIDComparator comparator(VelmoraCreate);
  if (!bank || !comparator || !m_ops) return -1;
  // Keys are boxed anew for each look-up, so the bank must compare the GUIDs inside them, and must
  // know how before the first record goes in.
  bank->SetKeyComparator(comparator.get());
  // The old bank is replaced before any tag is read, so a failure further down leaves the new bank
  // with the entries read so far.
  m_bank = bank;
  m_name = root->GetParameter(u"name");

  VVelmoraTypedEnumerator<VVelmoraXMLTag> children = root->TEnumerateTags();
  while (result >= 0 && children && children->Next()) {
    IVelmoraXMLTag* child = children->GetCurrent();
    if (!child) continue;
    VUString tagName = child->GetName();
    if (!NameIs(tagName.get(), u"VIDEOFILTER") && !NameIs(tagName.get(), u"AUDIOFILTER")) continue;

    uint32_t fourcc = 0;
    if (VUString id = child->GetParameter(u"fourccid"))
      fourcc = FourCCFromText(id.get());
    else if (VUString hex = child->GetParameter(u"fourccint"))
      fourcc = FourCCFromHex(hex.get());

    SGUID guid{};
    if (VUString text = child->GetParameter(u"guid")) {
      // A text the boxed GUID cannot read leaves the GUID null: the entry adds nothing.
      VVelmoraGUID boxed = BoxGUID(SGUID{});
      if (boxed && boxed->LoadFromUString(text.get()) >= 0) guid = boxed->GetValue();
    } else if (fourcc != 0) {
      guid = m_ops->SetFourCC(fourcc);
    } else {
      // A codec with neither a GUID text nor a non-zero code ends the reading with -1; the tags
      // after it are not looked at.
      result = -1;
      break;
    }

    // -1 stands for a missing or empty version.
    int version = -1;
    VUString versionText = child->GetParameter(u"version");
    if (versionText && versionText->m_iLength > 0) version = CStringOperator::ToI32(versionText->m_pText);

    if (guid == SGUID_NULL) continue;
    VUString name = child->GetParameter(u"name");
    VUString site = child->GetParameter(u"filterlink");
    VUString download = child->GetParameter(u"sitelink");
    Var<CCodecListItem> item(VelmoraNew<CCodecListItem>(name.get(), site.get(), download.get(), fourcc, &guid, version));
    VVelmoraGUID key = BoxGUID(guid);
    if (item && key) m_bank->AddRecord(key.Object(), VVelmoraMediaCodecListItem(item.get()).Object());
  }
  return result;
}

VVelmoraMediaCodecListItem CVelmoraMediaCodecListXML::GetItem(IVelmoraGUID* guid) {
  CAutoLock lock(m_mutex);
  if (!m_bank || !m_ops || !guid) return VVelmoraMediaCodecListItem();
  SGUID keyValue = guid->GetValue();
  const uint32_t code = m_ops->GetFourCC(keyValue);
  // A four-character code (not a 16-bit format tag) is looked up with its letters in
  // upper case.
  if (code > 65535) keyValue = m_ops->SetFourCC(m_ops->UpcaseFourCC(code));
  VVelmoraGUID key = BoxGUID(keyValue);
  if (!key) return VVelmoraMediaCodecListItem();
  VVelmoraMediaCodecListItem found = VVelmoraMediaCodecListItem::Query(m_bank->FindBody(key.Object()).get());
  if (found) return found;
  Var<CCodecListItem> placeholder(VelmoraNew<CCodecListItem>(UStr(u"Unknown Decoder").get(), nullptr, nullptr,
                                                             m_ops->GetFourCC(keyValue), &keyValue, -1));
  return VVelmoraMediaCodecListItem(placeholder.get());
}

VUString CVelmoraMediaCodecListXML::GetListName() {
  CAutoLock lock(m_mutex);
  return m_name;
}
