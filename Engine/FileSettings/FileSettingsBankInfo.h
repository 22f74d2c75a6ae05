// CFileSettingsBankInfo: an information bank, the CFileThumbInfo records (copies without
// a saver) of the files whose identities hash to its number, and their element format:
//
//   <file fileid_name= fileid_size= NumFrames= ResolutionX= ResolutionY= Duration= Size=
//         Preloaded= Time= Timeout= [Thumb=""] [Program="" ProgramTime=]/>
//
// with the thumbnail and then the programme data as blocks. A record never given a
// timeout is written with the save time and 15 days.
#pragma once

#include "Engine/FileSettings/FileSettingsBankOf.h"
#include "Engine/FileSettings/FileThumbInfo.h"

class CFileSettingsBankInfo : public CFileSettingsBankOf<CFileThumbInfo> {
 public:
  explicit CFileSettingsBankInfo(velmora::filesettings::SBankServices services)
      : CFileSettingsBankOf(std::move(services)) {}
  ~CFileSettingsBankInfo() override;

  Var<CFileThumbInfo> GetFileInfo(IVelmoraFileID* id, CFileSettingsSaver* saver) { return GetRecord(id, saver); }
  int SaveInfo(CFileThumbInfo* record) { return StoreRecord(record); }
  int RemoveInfo(IVelmoraFileID* id) { return RemoveRecord(id); }

 protected:
  bool Keeps(const CFileThumbInfo& record, int64_t now) const override { return record.IsSpecialized(now); }
  int LoadElement(IVelmoraXMLTag* element, velmora::filesettings::CBankBlockReader& blocks, int64_t now) override;
  int SaveElement(IVelmoraXMLTag* element, velmora::filesettings::CBankBlockWriter& blocks, int64_t now) override;
};
