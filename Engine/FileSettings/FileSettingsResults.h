// Result codes of the per-file settings store, its banks and records.
#pragma once

namespace velmora::filesettings {

inline constexpr int kBankOK = 0;
inline constexpr int kBankFailed = -1;          // a file, block or picture could not be read or written
inline constexpr int kBankRecordDropped = 1;    // an element held nothing worth keeping, or expired
inline constexpr int kBankNoMoreRecords = -16;  // the save enumerator is exhausted
inline constexpr int kBankUnreadable = -6;      // the bank's files exist but could not be read
inline constexpr int kManagerClearCache = -2;   // what the manager's ClearCache answers
inline constexpr int kManagerLoadFileInfo = -1; // what the manager's LoadFileInfo answers

// Default lifetimes in seconds.
inline constexpr int kSettingsTimeout = 2592000;  // 30 days
inline constexpr int kInfoTimeout = 1296000;      // 15 days

// Banks per kind, records written per bank, banks held per kind.
inline constexpr int kBankCount = 64;
inline constexpr int kBankRecordLimit = 32;
inline constexpr int kBankCacheLimit = 10;

}  // namespace velmora::filesettings
