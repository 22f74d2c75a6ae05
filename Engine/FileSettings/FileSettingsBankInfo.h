// CFileSettingsBankInfo: an information bank, the CFileThumbInfo records (copies without
// a saver) of the files whose identities hash to its number, and their element format:
//
//   <file fileid_name= fileid_size= NumFrames= ResolutionX= ResolutionY= Duration= Size=
//         Preloaded= Time= Timeout= [Thumb=""] [Program="" ProgramTime=]/>
//
// with the thumbnail and then the programme data as blocks. A record never given a
// timeout is written with the save time and 15 days.
#pragma once

#include <map>
#include <vector>

#include "Engine/FileSettings/FileSettingsBank.h"
#include "Engine/FileSettings/FileThumbInfo.h"

class CFileSettingsBankInfo : public CFileSettingsBank {
 public:
  explicit CFileSettingsBankInfo(velmora::filesettings::SBankServices services)
      : CFileSettingsBank(std::move(services)) {}
  ~CFileSettingsBankInfo() override;

  Var<CFileThumbInfo> GetFileInfo(IVelmoraFileID* id, CFileSettingsSaver* saver);
  int SaveInfo(CFileThumbInfo* record);
  int RemoveInfo(IVelmoraFileID* id);
  int RecordCount() const { return int(m_records.size()); }

 protected:
  int LoadElement(IVelmoraXMLTag* element, velmora::filesettings::CBankBlockReader& blocks, int64_t now) override;
  int SaveElement(IVelmoraXMLTag* element, velmora::filesettings::CBankBlockWriter& blocks, int64_t now) override;
  void Clear() override { m_records.clear(); }
  void StartSave() override;

 private:
  std::map<VVelmoraFileID, Var<CFileThumbInfo>, velmora::filesettings::FileIDLess> m_records;
  std::vector<Var<CFileThumbInfo>> m_saveList;
  size_t m_saveNext = 0;
  bool m_saving = false;
};
