// CVelmoraTV_VODHistory: the browser-like path through one video-on-demand catalog: the
// catalog bases of its steps, the current position, and the entry that had the cursor
// last. The history is a string-keyed bank of text records, kept in the settings bank
// ("set-bank") so that it outlives the page and the run:
//
//   "index"       the current position, as decimal text
//   "0", "1", ... the catalog base of each step (consecutive from "0")
//   "locationID"  the identifier of the entry that had the cursor last
//
// One history per catalog: its key in the settings bank is "history:" + the root
// location's identifier + "/" + the home base (the "/" part only with a home base).
//
// The records come from the settings file, so they are read with care: a step or index
// that is not text counts as missing, and an index that does not read as a 32-bit
// decimal number counts as no index. Positions are computed in 64 bits.
//
// Without a bank every operation does nothing and every question answers "none".
// Main thread only.
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraString.h"

class CVelmoraTV_VODHistory {
 public:
  // Steps kept by Compress.
  static constexpr int kMaxSteps = 30;

  // The key of a catalog's history in the settings bank.
  static VUString Key(IUString* locationID, IUString* homeBase);
  // The history under key in settings, or a new empty one stored there. A record under
  // the key that is not a bank is replaced. Null without settings or key.
  static VSmartBank Open(ISmartBank* settings, IUString* key);
  // A new empty history bank (string keys).
  static VSmartBank NewBank();

  void Bind(ISmartBank* bank) { m_bank = bank; }
  ISmartBank* Bank() const { return m_bank.get(); }
  void Release() { m_bank = nullptr; }

  // Records base at the current position (push false) or as a new step after it (push
  // true, unless it equals the current one); every later step is dropped when pushing.
  void Set(IUString* base, bool push);
  // One step back (direction < 0) or forward; true when the position moved.
  bool Step(int direction);
  // The base at the current position plus offset, or null.
  VUString GetStep(int offset);
  // Keeps the last kMaxSteps steps.
  void Compress();
  // Empties the history.
  void Clear();

  // The identifier of the entry that had the cursor last, or null.
  VUString LocationID();
  void SetLocationID(IUString* id);

  // The current position, or false when there is no index.
  bool Position(int64_t* position);

 private:
  VUString Record(int64_t step);
  bool HasRecord(int64_t step) { return static_cast<bool>(Record(step)); }
  void Put(int64_t step, IUString* base);
  // 0 when a record was deleted, negative when there was none.
  int Delete(int64_t step);
  void SetIndex(int64_t position);

  VSmartBank m_bank;
};
