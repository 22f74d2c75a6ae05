// HashTable: the RTP layer's map from keys to untyped values.
//
// Key types: STRING_HASH_KEYS (0) text keys, copied on insertion; ONE_WORD_HASH_KEYS (1)
// the key pointer's value itself (full width; hashed in 32 bits); n > 1 keys of n 32-bit
// words, copied. Values are borrowed: the table never frees them.
//
// Buckets start as 4 inside the object; when the entry count reaches the rebuild size
// (12 at first) the table grows to four times as many buckets and re-inserts every entry.
// New entries go to the front of their bucket; the iterator walks buckets in order and
// each bucket from its front. Not locked.
#pragma once

#include <cstdint>

inline constexpr int STRING_HASH_KEYS = 0;
inline constexpr int ONE_WORD_HASH_KEYS = 1;

class HashTable {
 public:
  static HashTable* create(int keyType);
  ~HashTable();
  HashTable(const HashTable&) = delete;
  HashTable& operator=(const HashTable&) = delete;

  // Answers the key's previous value (null when the key is new).
  void* Add(const char* key, void* value);
  bool Remove(const char* key);  // true when the key was there
  void* Lookup(const char* key) const;
  unsigned numEntries() const { return fNumEntries; }
  bool IsEmpty() const { return fNumEntries == 0; }
  // Removes the entry an iterator would give first; its value, or null when empty.
  void* RemoveNext();
  unsigned numBuckets() const { return fNumBuckets; }

  class Iterator {
   public:
    ~Iterator() = default;
    static Iterator* create(const HashTable& hashTable) { return new Iterator(hashTable); }
    // The next value (null at the end) and its key.
    void* next(const char*& key);

   private:
    friend class HashTable;
    explicit Iterator(const HashTable& table) : fTable(table) {}
    const HashTable& fTable;
    unsigned fNextIndex = 0;
    const void* fNextEntry = nullptr;  // a TableEntry
  };

 private:
  struct TableEntry {
    TableEntry* fNext;
    const char* key;
    void* value;
  };

  explicit HashTable(int keyType);
  TableEntry* lookupKey(const char* key, unsigned& index) const;
  bool keyMatches(const char* key1, const char* key2) const;
  unsigned hashIndexFromKey(const char* key) const;
  void assignKey(TableEntry* entry, const char* key);
  void deleteKey(TableEntry* entry);
  void deleteEntry(unsigned index, TableEntry* entry);
  void rebuild();

  static constexpr unsigned kSmallHashTableSize = 4;
  static constexpr unsigned kRebuildMultiplier = 3;

  TableEntry** fBuckets;
  TableEntry* fStaticBuckets[kSmallHashTableSize];
  unsigned fNumBuckets;
  unsigned fNumEntries = 0;
  unsigned fRebuildSize;
  unsigned fDownShift = 28;
  unsigned fMask;
  int fKeyType;
};
