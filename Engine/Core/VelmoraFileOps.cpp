/*
 * Gives whole-file reads, writes and copies by path, plus helpers that cut and join path strings.
 * The file methods each create a file-system object for the one call and open streams through it;
 * CopyFile then hands both ends to CopyStream, which moves the bytes block by block. The path
 * helpers share LastSeparator and touch no file.
 */
#include "Engine/Core/VelmoraFileOps.h"

#include <vector>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"

using namespace velmora;

namespace {
constexpr int kCopyBlock = 8192;
constexpr int kWaitMs = 10;

// Position of the last '/' or '\\', or -1.
int LastSeparator(IUString* path) {
  // The test runs before the decrement, so the body sees length - 1 down to 0, and an empty path
  // goes straight to -1.
  for (int i = path->m_iLength; i-- > 0;)
    if (path->m_pText[i] == u'/' || path->m_pText[i] == u'\\') return i;
  return -1;
}
}  // namespace

VUString CVelmoraFileOps::ReadString(IUString* path, int codePage) {
  VFileSystem fs(VelmoraCreate);
  if (!fs || !path) return VUString();
  auto stream = fs->CreateReader(path, 0);
  if (!stream) return VUString();
  Var<IVelmoraStreamToString, CVIDTemplate<GID_IVelmoraStreamToString>> text(VelmoraCreate);
  // One converter object is used through two interfaces: this one takes the source, the other
  // gives back the text.
  auto user = Var<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>>::Query(text.Object());
  if (!user) return VUString();
  user->SetSourceStream(stream);
  text->SetDefaultCodePage(codePage);
  VUString result = text->GetUString(-1);
  // The source is taken back once the text has been read, before the locals are released.
  user->SetSourceStream(nullptr);
  return result;
}

int CVelmoraFileOps::WriteString(IUString* path, IUString* text, unsigned int, int) {
  VFileSystem fs(VelmoraCreate);
  if (!fs || !path) return kStreamFailed;
  auto stream = fs->CreateDestStream(path, 3);
  if (!stream) return kStreamFailed;
  // The units and one 0 unit, in the machine's order, without a mark.
  int length = text ? text->m_iLength : 0;
  // The vector starts zeroed, which supplies the final 0 unit: "ab" is written as 3 units, 6
  // bytes, and a null text as 2 bytes.
  std::vector<char16_t> units(size_t(length) + 1, u'\0');
  for (int i = 0; i < length; ++i) units[size_t(i)] = text->m_pText[i];
  return stream->WriteData(units.data(), int(units.size() * sizeof(char16_t)));
}

int CVelmoraFileOps::CopyStream(IVelmoraSourceStream* src, IVelmoraDestStream* dst) {
  if (!src || !dst) return kStreamFailed;
  std::vector<unsigned char> block(kCopyBlock);
  for (;;) {
    int got = 0;
    int r = src->ReadData(block.data(), kCopyBlock, &got);
    // Bytes are written before the status is looked at, so data that arrives together with
    // end-of-data or an error still reaches the destination.
    if (got > 0) {
      if (got > kCopyBlock) got = kCopyBlock;
      int w = dst->WriteData(block.data(), got);
      if (w < 0) return w;
    }
    if (r == kStreamEndOfData) return kStreamOK;
    if (r == kStreamNotReady || (r >= 0 && got <= 0)) {
      if (g_pGlobal) g_pGlobal->Sleep(kWaitMs);
      continue;
    }
    if (r < 0) return r;
  }
}

int CVelmoraFileOps::CopyFile(IUString* from, IUString* to) {
  VFileSystem fs(VelmoraCreate);
  if (!fs || !from || !to) return kStreamFailed;
  auto src = fs->CreateReader(from, 0);
  if (!src) return kStreamFailed;
  // A null destination needs no check here: CopyStream turns it into kStreamFailed.
  auto dst = fs->CreateDestStream(to, 3);
  return CopyStream(src, dst);
}

VUString CVelmoraFileOps::GetPath(IUString* path) {
  if (!path) return CStringOperator::UEmpty();
  int k = LastSeparator(path);
  if (k < 0) return CStringOperator::UEmpty();
  // k + 1 keeps the separator: "a/b.txt" gives "a/", and GetName gives "b.txt".
  return CStringOperator::UFromBuffer(path->m_pText, k + 1);
}

VUString CVelmoraFileOps::GetName(IUString* path) {
  if (!path) return VUString();
  int k = LastSeparator(path);
  if (k < 0) return VUString(path);
  return CStringOperator::UFromBuffer(path->m_pText + k + 1, path->m_iLength - k - 1);
}

VUString CVelmoraFileOps::GetURL(IUString* base, IUString* name) {
  if (!base || base->m_iLength == 0) return VUString(name);
  int k = LastSeparator(base);
  std::u16string out(base->m_pText, size_t(base->m_iLength));
  // The base's own last separator is reused: "a/b" and "c" give "a/b/c", while a bare "a" gives
  // "a\c". A base that already ends in one gets no second.
  char16_t separator = k >= 0 ? base->m_pText[k] : u'\\';
  if (k != base->m_iLength - 1) out.push_back(separator);
  if (name) out.append(name->m_pText, size_t(name->m_iLength));
  return CStringOperator::UFromBuffer(out.data(), int(out.size()));
}
