/*
 * Turns one information record into an XML element with up to two data blocks, and back. Numbers
 * travel as attributes, while the picture and the program buffer go to the block file; an empty
 * Thumb or Program attribute marks that a block belongs to the element. Both directions handle
 * Thumb before Program, since only the order ties a block to its attribute.
 */
#include "Engine/FileSettings/FileSettingsBankInfo.h"

#include "Engine/FileSettings/FileSettingsResults.h"

using namespace velmora::filesettings;

// Saves here because in the base destructor the virtual call could no longer reach this class's
// SaveElement. The result is dropped, as a destructor cannot return it.
CFileSettingsBankInfo::~CFileSettingsBankInfo() { Save(); }

int CFileSettingsBankInfo::SaveElement(IVelmoraXMLTag* element, CBankBlockWriter& blocks, int64_t now) {
  CFileThumbInfo* r = NextToSave(now);
  if (!r) return kBankNoMoreRecords;
  VVelmoraFileID id = r->GetFileID();
  VUString name = id ? id->GetFileName() : VUString();
  if (name) element->SetParameter(u"fileid_name", name.get());
  WriteI64(element, u"fileid_size", id ? id->GetFileSize() : 0);
  WriteI64(element, u"NumFrames", r->GetNumFrames());
  WriteI64(element, u"ResolutionX", r->GetResolution().width);
  WriteI64(element, u"ResolutionY", r->GetResolution().height);
  WriteI64(element, u"Duration", r->GetDuration());
  WriteI64(element, u"Size", r->GetSize());
  WriteI64(element, u"Preloaded", r->IsPreloaded());
  // A record without a stored time gets the current one, and one without a positive timeout gets
  // kInfoTimeout, so the defaults -1 and 0 are not written as they are.
  WriteI64(element, u"Time", r->GetTime() >= 0 ? r->GetTime() : now);
  WriteI64(element, u"Timeout", r->GetTimeout() > 0 ? r->GetTimeout() : kInfoTimeout);
  int result = kBankOK;
  if (VVelmoraPicture thumb = r->GetThumb()) {
    element->SetParameter(u"Thumb", CStringOperator::UEmpty().get());
    result = blocks.AddPicture(thumb.get());
  }
  int64_t programTime = 0;
  if (VVelmoraPictureBuffer program = r->GetProgram(&programTime)) {
    element->SetParameter(u"Program", CStringOperator::UEmpty().get());
    WriteI64(element, u"ProgramTime", programTime);
    program->SetBinPosition(0);
    const int br = blocks.AddBuffer(program.get());
    // Keeps the first error, so a program that went well does not hide a failed thumb.
    if (br < 0 && result >= 0) result = br;
  }
  return result;
}

int CFileSettingsBankInfo::LoadElement(IVelmoraXMLTag* element, CBankBlockReader& blocks, int64_t now) {
  int64_t size = 0;
  ReadI64(element, u"fileid_size", &size);
  VUString name = element->GetParameter(u"fileid_name");
  VVelmoraFileID id = CFileID::Make(name.get(), size);
  Var<CFileThumbInfo> r = CFileThumbInfo::Make(nullptr, id.get());
  if (!id || !r) return kBankFailed;
  int64_t v64 = 0;
  int32_t v32 = 0;
  if (ReadI64(element, u"NumFrames", &v64)) r->SetNumFrames(v64);
  if (ReadI64(element, u"Duration", &v64)) r->SetDuration(v64);
  if (ReadI64(element, u"Size", &v64)) r->SetSize(v64);
  SSize resolution;
  if (ReadI32(element, u"ResolutionX", &v32)) resolution.width = v32;
  if (ReadI32(element, u"ResolutionY", &v32)) resolution.height = v32;
  r->SetResolution(resolution);
  if (ReadI32(element, u"Preloaded", &v32)) r->SetPreloaded(v32);
  r->SetTime(ReadI64(element, u"Time", &v64) ? v64 : now);
  r->SetTimeout(ReadI32(element, u"Timeout", &v32) ? v32 : kInfoTimeout);

  int result = kBankOK;
  if (HasAttribute(element, u"Thumb")) {
    VVelmoraPicture thumb = blocks.NextPicture(m_services.decoders.get());
    if (thumb)
      r->SetThumb(thumb.get());
    else
      result = kBankFailed;
  }
  if (HasAttribute(element, u"Program")) {
    // The block is taken before ProgramTime is looked at: without that attribute the bytes are
    // dropped, but the reader has still moved on to the next element's block.
    VVelmoraPictureBuffer block = blocks.NextBuffer();
    if (!block) {
      if (result >= 0) result = kBankFailed;
    } else if (ReadI64(element, u"ProgramTime", &v64)) {
      r->SetProgram(block.get(), v64);
    }
  }
  // The result goes along even when negative, so AddLoaded is told when a block could not be
  // loaded.
  return AddLoaded(id, r, now, result);
}
