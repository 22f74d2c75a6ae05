/*
 * Gives members of one zip archive either as streaming readers or whole in memory. SetSource opens
 * the archive context that the other operations share, so it has to come first; until it succeeds
 * they answer with nothing. Extraction opens a member source, checks its declared size against the
 * limit and then pulls the data through a buffer that grows step by step. Listing is left to
 * ListArchive, without a head, so paths are bare member names.
 */
#include "Engine/Plugins/Zip/ZipArchiveExtractor.h"

#include <algorithm>
#include <cstdint>

#include "Engine/Plugins/Zip/ZSearchElement.h"
#include "Engine/Plugins/Zip/ZipSource.h"

using namespace velmora;

namespace {
// ExtractFile's buffer grows by these steps (doubling up to the largest).
constexpr int64_t kExtractFirstStep = 64 << 10;
constexpr int64_t kExtractLargestStep = 8 << 20;
}  // namespace

CZipArchiveExtractor::CZipArchiveExtractor() = default;

CZipArchiveExtractor::~CZipArchiveExtractor() { m_archive.Release(); }

int CZipArchiveExtractor::SetSource(IVelmoraSourceStream* stream) {
  CAutoLock lock(m_mutex);
  m_archive.Release();
  if (!stream) return 0;
  VZArcContext archive(VelmoraNew<CZArcContext>());
  // The old archive is already gone here, and the new one is kept only when it opens. The answer
  // is 0 either way, so a stream that is no archive shows up later, as an extraction or reader
  // that gives nothing.
  if (archive && archive->SetSourceStream(stream) == 0) m_archive = archive;
  return 0;
}

Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CZipArchiveExtractor::CreateReader(
    IUString* name, unsigned int /*flags: none apply*/) {
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> result;
  CAutoLock lock(m_mutex);
  if (!name || !m_archive) return result;
  VString member = CStringOperator::UConvertBuffer(name->m_pText, 0, name->m_iLength);
  VZipSource source(VelmoraNew<CZipSource>());
  if (!source || !member || source->SetContext(m_archive, member) != 1) return result;
  result = source.get();
  return result;
}

void CZipArchiveExtractor::SetMemberLimit(int64_t bytes) {
  CAutoLock lock(m_mutex);
  m_memberLimit = std::max<int64_t>(bytes, 0);
}

int64_t CZipArchiveExtractor::GetMemberLimit() {
  CAutoLock lock(m_mutex);
  return m_memberLimit;
}

IArchiveExtractor::VDataBuffer CZipArchiveExtractor::Extract(IUString* name, int* result) {
  VDataBuffer buffer;
  int r = kStreamFailed;
  CAutoLock lock(m_mutex);
  VZipSource source;
  if (name && m_archive) {
    VString member = CStringOperator::UConvertBuffer(name->m_pText, 0, name->m_iLength);
    source = VelmoraNew<CZipSource>();
    if (source && (!member || source->SetContext(m_archive, member) != 1)) source.Release();
  }
  // A size of -1 stands for no archive or no such member: it passes neither test below, so no
  // buffer is created and the result stays kStreamFailed.
  const int64_t size = source ? source->GetBinDuration() : -1;
  if (size > m_memberLimit) r = kZipMemberTooLarge;
  else if (size >= 0) buffer.Create();
  if (buffer) {
    // Grown with what the member produces: a damaged member fails before its size is
    // reached, and its declared size is not reserved up front.
    int64_t total = 0;
    int64_t step = kExtractFirstStep;
    for (;;) {
      // The last step is cut to what is left. A member of 200 KiB is read in steps of 64, 128 and
      // 8 KiB.
      const int64_t room = std::min<int64_t>(step, size - total);
      // Reaching the declared size is the successful end. An empty member gets here on the first
      // pass and gives an empty buffer, not a null one.
      if (room <= 0) {
        r = kStreamOK;
        break;
      }
      if (buffer->SetSize(int(total + room)) < 0) {
        r = kStreamFailed;
        break;
      }
      int got = 0;
      r = source->ReadData(static_cast<uint8_t*>(buffer->GetPointer()) + total, int(room), &got);
      total += got;
      // Data that ends before the declared size counts as damage, so a short member is not passed
      // off as whole.
      if (r == kStreamEndOfData) r = total == size ? kStreamOK : kStreamReadError;
      if (r != kStreamOK) break;
      // Success without any bytes would repeat this loop forever, so it is treated as a read
      // error.
      if (got == 0) {
        r = kStreamReadError;
        break;
      }
      step = std::min<int64_t>(step * 2, kExtractLargestStep);
    }
    if (r == kStreamOK) {
      buffer->SetSize(int(total));
      buffer->SetBinPosition(0);
    } else {
      buffer.Release();
    }
  }
  if (result) *result = r;
  return buffer;
}

VarBaseShort CZipArchiveExtractor::ScanFolder(IUString* folder, IUString* /*pattern: every entry is listed*/) {
  CAutoLock lock(m_mutex);
  return m_archive ? ListArchive(m_archive, folder, nullptr) : VarBaseShort();
}

IArchiveExtractor::VDataBuffer ExtractFromZIP(IVelmoraSourceStream* archive, IUString* member, int* result) {
  // Set before anything can fail, because Extract, which writes the final result, is not reached
  // when the extractor cannot be created.
  if (result) *result = kStreamFailed;
  Var<CZipArchiveExtractor, CVIDTemplate<GID_IArchiveExtractor>> extractor(VelmoraNew<CZipArchiveExtractor>());
  if (!extractor) return IArchiveExtractor::VDataBuffer();
  extractor->SetSource(archive);
  return extractor->Extract(member, result);
}
