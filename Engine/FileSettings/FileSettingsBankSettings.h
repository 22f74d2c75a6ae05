// CFileSettingsBankSettings: a settings bank, the CFileSettings records (copies without
// a saver) of the files whose identities hash to its number, and their element format:
//
//   <file fileid_name= fileid_size= AudioSkew= TextSkew= Zoom= DeltaX= DeltaY=
//         AspectRateX= AspectRateY= [AttachedAudioFile=] [Comments=]
//         [ActiveVideoStreamFileName= ActiveVideoStreamStreamName=] Time= Timeout=
//         [Picture=""]>
//     [<ActiveAudioStreams><STREAM FileName= StreamName=/>...</ActiveAudioStreams>]
//     [<ActiveTextStreams>...</ActiveTextStreams>]
//     [<BOOKMARKS><BOOKMARK Comments= Start= Total= [Icon=""]>[data]</BOOKMARK>...</BOOKMARKS>]
//   </file>
//
// with the record's picture and then each bookmark icon as blocks. Stream number 0 is
// never stored (it reads back as "no stream"). An absent Time reads as never stored;
// the save then writes the save time. The attached subtitle path, the streams' info
// texts and the bookmarks' play states are not stored.
#pragma once

#include "Engine/FileSettings/FileSettingsBankOf.h"
#include "Engine/FileSettings/FileSettingsRecord.h"

class CFileSettingsBankSettings : public CFileSettingsBankOf<CFileSettings> {
 public:
  explicit CFileSettingsBankSettings(velmora::filesettings::SBankServices services)
      : CFileSettingsBankOf(std::move(services)) {}
  ~CFileSettingsBankSettings() override;

  // A copy of the stored record bound to saver (the identity becomes the most recently
  // used), or a fresh record for the identity.
  Var<CFileSettings> GetFileSettings(IVelmoraFileID* id, CFileSettingsSaver* saver) { return GetRecord(id, saver); }
  // Stores a copy of the record and marks the bank changed; 0.
  int SaveSettings(CFileSettings* record) { return StoreRecord(record); }
  // Forgets the identity's record (a renamed file); marks the bank changed when it had one.
  int RemoveSettings(IVelmoraFileID* id) { return RemoveRecord(id); }

 protected:
  bool Keeps(const CFileSettings& record, int64_t now) const override { return record.IsKeptAt(now); }
  int LoadElement(IVelmoraXMLTag* element, velmora::filesettings::CBankBlockReader& blocks, int64_t now) override;
  int SaveElement(IVelmoraXMLTag* element, velmora::filesettings::CBankBlockWriter& blocks, int64_t now) override;

 private:
  VSmartArray LoadStreams(IVelmoraXMLTag* element, const char16_t* name);
  void SaveStreams(IVelmoraXMLTag* element, const char16_t* name, ISmartArray* streams);
};
