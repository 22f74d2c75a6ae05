#include "Engine/Plugins/Zip/ZipArchiveExtractor.h"

#include "Engine/Plugins/Zip/ZSearchElement.h"
#include "Engine/Plugins/Zip/ZipSource.h"

CZipArchiveExtractor::CZipArchiveExtractor() = default;

CZipArchiveExtractor::~CZipArchiveExtractor() { m_archive.Release(); }

int CZipArchiveExtractor::SetSource(IVelmoraSourceStream* stream) {
  CAutoLock lock(m_mutex);
  m_archive.Release();
  if (!stream) return 0;
  VZArcContext archive(VelmoraNew<CZArcContext>());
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

IArchiveExtractor::VDataBuffer CZipArchiveExtractor::ExtractFile(IUString* name) {
  VDataBuffer buffer;
  CAutoLock lock(m_mutex);
  auto reader = CreateReader(name, 0);
  if (!reader) return buffer;
  buffer.Create();
  if (buffer && buffer->InitFromStream(reader) != velmora::kStreamOK) buffer.Release();
  return buffer;
}

VarBaseShort CZipArchiveExtractor::ScanFolder(IUString* folder, IUString* /*pattern: every entry is listed*/) {
  CAutoLock lock(m_mutex);
  return m_archive ? ListArchive(m_archive, folder, nullptr) : VarBaseShort();
}

IArchiveExtractor::VDataBuffer ExtractFromZIP(IVelmoraSourceStream* archive, IUString* member) {
  Var<CZipArchiveExtractor, CVIDTemplate<GID_IArchiveExtractor>> extractor(VelmoraNew<CZipArchiveExtractor>());
  if (!extractor) return IArchiveExtractor::VDataBuffer();
  extractor->SetSource(archive);
  return extractor->ExtractFile(member);
}
