// The programme guide model: CVelmoraTVProgramItem (one programme: start, end, title),
// CVelmoraTVProgramDay (module "VelmoraTVProgramDay", 558: a day of programmes, packed
// into two flat blocks by Compress) and CVelmoraTVProgram (module "VelmoraTVProgram", 557:
// the list of days, loaded from a guide document).
//
// Packed day: a pool of records, one per item in order, each the start (int64), the end
// (int64) and the title as 16-bit units with a terminating 0, padded to a multiple of 8
// bytes ((2 x title length + 25) / 8 x 8), and an index of record addresses; both sized
// once. The pool lives only in memory: it is never persisted or hashed.
//
// Locking: each object's operations hold its own lock, though days are meant to be filled
// and packed by one thread before they are shared. LoadFromXML groups the items outside
// the lock and refills the one list (the object GetDays hands out) under it.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMobileTVProgram.h"
#include "Engine/Common/VelmoraImplements.h"

// TV days begin at 05:00 local time.
inline constexpr int64_t kTVDayStartOffsetMs = 18000000;
inline constexpr int64_t kTVDayLengthMs = 86400000;

class CVelmoraTVProgramItem
    : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CSimpleVelmoraObject> {
 public:
  int64_t GetStart() const { return m_start; }
  int64_t GetEnd() const { return m_end; }
  const VUString& GetName() const { return m_title; }
  void SetData(int64_t start, int64_t end, IUString* title) {
    m_start = start;
    m_end = end;
    m_title = title;
  }

 private:
  int64_t m_start = 0;
  int64_t m_end = 0;
  VUString m_title;
};

class CVelmoraTVProgramDay
    : public CImplements2<IVelmoraMobileTVProgramDay, CVIDTemplate<GID_IVelmoraMobileTVProgramDay>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  int64_t GetStart() override;
  int64_t GetDate() override;
  int GetNumItems() override;
  int GetItem(int index, int64_t* start, int64_t* end, VUString* title) override;
  int AddItem(int64_t start, int64_t end, IUString* title) override;
  int Compress() override;
  const char* GetModuleName() override { return "VelmoraTVProgramDay"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileTVProgramDay; }

  void SetDate(int64_t date, int64_t start);
  // Appends an existing item (ignored once packed, or for null).
  int AddItem(CVelmoraTVProgramItem* item);
  // Bytes of the packed pool and the offset of one record in it (-1 outside), for checks.
  int64_t GetPoolSize();
  int64_t GetRecordOffset(int index);

  // The padded size of a record holding a title of `units` 16-bit units.
  static int64_t RecordSize(int64_t units) { return (2 * units + 25) / 8 * 8; }

 private:
  int64_t m_date = 0;
  int64_t m_start = 0;
  bool m_packed = false;
  std::vector<Var<CVelmoraTVProgramItem>> m_pending;
  std::vector<uint64_t> m_pool;  // 8-byte units keep every record 8-aligned
  std::vector<const uint8_t*> m_index;
};

class CVelmoraTVProgram
    : public CImplements2<IVelmoraMobileTVProgram, CVIDTemplate<GID_IVelmoraMobileTVProgram>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraTVProgram();
  int AddDay(IVelmoraMobileTVProgramDay* day) override;
  int LoadFromXML(IVelmoraXMLTag* root) override;
  VSmartTArray<VVelmoraMobileTVProgramDay> GetDays() override;
  const char* GetModuleName() override { return "VelmoraTVProgram"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileTVProgram; }

  // Milliseconds to add to a UTC time so that TV days (05:00 local) fall on whole days:
  // the local offset of now minus 5 hours. 0 offset when the clock or the zone fails.
  static int64_t TVDayShift();

 private:
  VSmartTArray<VVelmoraMobileTVProgramDay> m_days;
};
