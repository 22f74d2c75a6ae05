// A channel's programme guide: IVelmoraMobileTVProgram (557, module "VelmoraTVProgram")
// is a list of days, IVelmoraMobileTVProgramDay (558, module "VelmoraTVProgramDay") one day
// of programmes, each a start, an end (milliseconds since 1970 UTC) and a title.
//
// A day collects items until Compress packs them into two flat blocks; from then on it
// is read-only and GetNumItems/GetItem answer from the packed storage (0 items before).
// Days are filled by one thread before they are shared; the guide's AddDay and GetDays
// hold the guide's lock. LoadFromXML runs before the guide is published.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraXML.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/API/VelmoraString.h"

// Results of the guide operations.
inline constexpr int kTVProgramOK = 0;
inline constexpr int kTVProgramFailed = -1;    // null root; an item added to a packed day
inline constexpr int kTVProgramBadIndex = -5;  // GetItem outside 0 .. GetNumItems() - 1

class IVelmoraMobileTVProgramDay : public CInherits0 {
 public:
  virtual int64_t GetStart() = 0;
  virtual int64_t GetDate() = 0;
  // Packed items; 0 before Compress.
  virtual int GetNumItems() = 0;
  // Packed item `index`; each out pointer may be null. kTVProgramBadIndex (outputs
  // untouched) outside the packed items.
  virtual int GetItem(int index, int64_t* start, int64_t* end, VUString* title) = 0;
  // Appends a pending item (a null title packs as empty); kTVProgramFailed and nothing
  // changes once the day is packed.
  virtual int AddItem(int64_t start, int64_t end, IUString* title) = 0;
  // Packs the pending items and drops them; nothing happens without pending items.
  virtual int Compress() = 0;
};
typedef Var<IVelmoraMobileTVProgramDay, CVIDTemplate<GID_IVelmoraMobileTVProgramDay>> VVelmoraMobileTVProgramDay;

class IVelmoraMobileTVProgram : public CInherits0 {
 public:
  virtual int AddDay(IVelmoraMobileTVProgramDay* day) = 0;
  // Replaces the days with the `tvprogram` children of root grouped into TV days that
  // begin at 05:00 local time. kTVProgramFailed for a null root (the days stay).
  virtual int LoadFromXML(IVelmoraXMLTag* root) = 0;
  // The list itself, shared (not a copy).
  virtual VSmartTArray<VVelmoraMobileTVProgramDay> GetDays() = 0;
};
typedef Var<IVelmoraMobileTVProgram, CVIDTemplate<GID_IVelmoraMobileTVProgram>> VVelmoraMobileTVProgram;
