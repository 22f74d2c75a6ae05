/*
 * Records what could not be played while a chain opens and later turns the recorded GUIDs into
 * readable codec names. CantRenderStream and CantRenderFile share one problem flag, which Init
 * clears. Init also empties the ignore list, so SetIgnoredGUIDs has to come after it, but it keeps
 * the codec list: one LoadCodecBase serves several openings.
 */
#include "Engine/Media/Decoding/VelmoraRenderingResolver.h"

#include "Engine/API/IVelmoraFileSystem.h"

using namespace velmora;

CVelmoraRenderingResolver::CVelmoraRenderingResolver()
    : m_ignored(nullptr), m_collected(nullptr), m_ops(VelmoraCreate), m_comparator(VelmoraCreate) {
  Init();
}

CVelmoraRenderingResolver::~CVelmoraRenderingResolver() = default;

void CVelmoraRenderingResolver::Init() {
  CAutoLock lock(m_mutex);
  m_collected = nullptr;
  // An empty list, not a null one: with null, CantRenderStream would ignore every stream.
  m_ignored = VSmartTArray<VVelmoraGUID>();
  m_problems = false;
  m_progress.Release();
}

int CVelmoraRenderingResolver::SetIgnoredGUIDs(VSmartTArray<VVelmoraGUID> guids) {
  CAutoLock lock(m_mutex);
  m_ignored = guids;
  return 0;
}

int CVelmoraRenderingResolver::CantRenderStream(VSmartTArray<VVelmoraMediaType> types) {
  CAutoLock lock(m_mutex);
  // Tested before the problem flag, so with a null ignore list streams are ignored even after a
  // problem is known.
  if (!m_ignored) return kCantRenderIgnore;
  if (m_problems || !types) return kCantRenderImpossible;
  const int n = types->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraMediaType type = types->TGetIndexed(i);
    VVelmoraGUID subtype = m_ops ? m_ops->ExtractGUID(type.get()) : VVelmoraGUID();
    if (!subtype) continue;
    // With types A and B and only B ignored, A has already been collected and has set the problem
    // flag when B answers 16; the next stream then gets 18 at once.
    if (m_ignored->FindIndex(subtype.Object(), m_comparator.get()) >= 0) return kCantRenderIgnore;
    if (!m_collected) m_collected = VSmartTArray<VVelmoraGUID>();
    if (m_collected) m_collected->Add(subtype.Object());
    m_problems = true;
  }
  return kCantRenderImpossible;
}

int CVelmoraRenderingResolver::CantRenderFile(IUString*, IVelmoraMediaEvent_Progress* progress) {
  CAutoLock lock(m_mutex);
  m_problems = true;
  // A failure without a progress event keeps the one stored before; otherwise the latest replaces
  // it.
  if (progress) m_progress = progress;
  return kCantRenderImpossible;
}

bool CVelmoraRenderingResolver::HasProblems(VVelmoraMediaEvent_Progress* progress) {
  CAutoLock lock(m_mutex);
  if (progress) *progress = m_progress;
  return m_problems;
}

VSmartTArray<VVelmoraGUID> CVelmoraRenderingResolver::GetCollectedGUIDs() {
  CAutoLock lock(m_mutex);
  return m_collected;
}

VVelmoraMediaCodecListItem CVelmoraRenderingResolver::TranslateGUID(SGUID guid) {
  CAutoLock lock(m_mutex);
  if (!m_codecList) return VVelmoraMediaCodecListItem();
  VVelmoraGUID boxed(VelmoraCreate);
  if (!boxed) return VVelmoraMediaCodecListItem();
  boxed->SetValue(&guid);
  return m_codecList->GetItem(boxed.get());
}

// A code spelling DIVX and the name N give "<DIVX> N", the code 85 gives "<0x55> N", and the code
// 0 gives the name alone. Null without a codec list.
VUString CVelmoraRenderingResolver::TranslateCodec(SGUID guid) {
  CAutoLock lock(m_mutex);
  VVelmoraMediaCodecListItem item = TranslateGUID(guid);
  if (!item) return VUString();
  std::u16string text;
  const uint32_t fourcc = item->GetCodecFourCC();
  if (fourcc != 0) {
    text += u'<';
    if (fourcc >= 65536) {
      // Each byte is one character: 0x80 to 0xFF stay U+0080 to U+00FF.
      for (int i = 0; i < 4; ++i) text += char16_t((fourcc >> (8 * i)) & 0xFF);
    } else {
      static const char16_t kHex[] = u"0123456789ABCDEF";
      std::u16string digits;
      // Digits come lowest first and go in at the front: 0x161 grows as 1, 61, 161. The code is
      // not 0 here, so there is at least one digit.
      for (uint32_t v = fourcc; v != 0; v >>= 4) digits.insert(digits.begin(), kHex[v & 15]);
      text += u"0x";
      text += digits;
    }
    text += u"> ";
  }
  VUString name = item->GetCodecName();
  text += UView(name.get());
  return CStringOperator::UFromBuffer(text.data(), int(text.size()));
}

int CVelmoraRenderingResolver::LoadCodecBase(IUString* path) {
  CAutoLock lock(m_mutex);
  if (!path) return -1;
  VFileSystem files(VelmoraCreate);
  if (!files) return -1;
  auto reader = files->CreateReader(path, 0);
  if (!reader) return -1;
  VVelmoraXMLTag root(VelmoraCreate);
  if (!root) return -1;
  int r = root->Load(reader.get(), nullptr);
  if (r < 0) return r;
  VVelmoraMediaCodecListXML list(VelmoraCreate);
  if (!list) return -1;
  r = list->Init(root.get());
  // Stored only after the new list has been read, so a failed load leaves the former one in use.
  if (r >= 0) m_codecList = list;
  return r;
}
