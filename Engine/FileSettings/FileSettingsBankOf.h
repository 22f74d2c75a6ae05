// CFileSettingsBankOf<TRecord>: what the settings bank and the information bank share:
// the records by identity (copies without a saver), lookup as a copy bound to a saver,
// store and remove, and the walk a save makes over the 32 most recently used records.
// A derived bank supplies the element format and Keeps, the rule that says whether a
// record is loaded and written at a given time.
//
// TRecord needs: static Make(saver, id), Clone(saver), SetNotChangedState(), GetFileID().
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Engine/FileSettings/FileSettingsBank.h"
#include "Engine/FileSettings/FileSettingsResults.h"

class CFileSettingsSaver;

template <class TRecord>
class CFileSettingsBankOf : public CFileSettingsBank {
 public:
  explicit CFileSettingsBankOf(velmora::filesettings::SBankServices services) : CFileSettingsBank(std::move(services)) {}

  int RecordCount() const { return int(m_records.size()); }

 protected:
  // Whether the record is loaded and written at `now`.
  virtual bool Keeps(const TRecord& record, int64_t now) const = 0;

  // A copy of the stored record bound to saver (the identity becomes the most recently
  // used), or a fresh record for the identity.
  Var<TRecord> GetRecord(IVelmoraFileID* id, CFileSettingsSaver* saver) {
    auto it = m_records.find(VVelmoraFileID(id));
    if (it == m_records.end()) return TRecord::Make(saver, id);
    AddOrder(id);
    return it->second->Clone(saver);
  }
  // Stores a copy of the record and marks the bank changed; 0.
  int StoreRecord(TRecord* record) {
    if (!record) return velmora::filesettings::kBankFailed;
    MarkChanged();
    Var<TRecord> copy = record->Clone(nullptr);
    if (!copy) return velmora::filesettings::kBankFailed;
    copy->SetNotChangedState();
    VVelmoraFileID id = record->GetFileID();
    AddOrder(id.get());
    m_records[id] = copy;
    return velmora::filesettings::kBankOK;
  }
  // Forgets the identity's record; marks the bank changed when it had one.
  int RemoveRecord(IVelmoraFileID* id) {
    auto it = m_records.find(VVelmoraFileID(id));
    if (it == m_records.end()) return velmora::filesettings::kBankFailed;
    m_records.erase(it);
    MarkChanged();
    return velmora::filesettings::kBankOK;
  }
  // A record read from an element: kept (and made the most recently used) when Keeps
  // says so, else kBankRecordDropped; otherwise `result`.
  int AddLoaded(const VVelmoraFileID& id, const Var<TRecord>& record, int64_t now, int result) {
    record->SetNotChangedState();
    if (!Keeps(*record.get(), now)) return velmora::filesettings::kBankRecordDropped;
    m_records[id] = record;
    AddOrder(id.get());
    return result;
  }
  // The next record a save writes, or null when none is left.
  TRecord* NextToSave(int64_t now) {
    if (!m_saving) return nullptr;
    while (m_saveNext < m_saveList.size()) {
      TRecord* candidate = m_saveList[m_saveNext++].get();
      if (Keeps(*candidate, now)) return candidate;
    }
    return nullptr;
  }

  void Clear() override { m_records.clear(); }
  void StartSave() override {
    m_saveList.clear();
    m_saveNext = 0;
    m_saving = true;
    for (const VVelmoraFileID& id : Sort(velmora::filesettings::kBankRecordLimit)) {
      auto it = m_records.find(id);
      if (it != m_records.end()) m_saveList.push_back(it->second);
    }
  }

 private:
  std::map<VVelmoraFileID, Var<TRecord>, velmora::filesettings::FileIDLess> m_records;
  std::vector<Var<TRecord>> m_saveList;
  size_t m_saveNext = 0;
  bool m_saving = false;
};
