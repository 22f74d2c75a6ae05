#include "Engine/Plugins/RTSPStreaming/RTSPLib/HashTable.h"

#include <cstring>

namespace {
constexpr uint32_t kRandomMultiplier = 1103515245u;
}

HashTable* HashTable::create(int keyType) { return keyType >= 0 ? new HashTable(keyType) : nullptr; }

HashTable::HashTable(int keyType)
    : fBuckets(fStaticBuckets),
      fNumBuckets(kSmallHashTableSize),
      fRebuildSize(kSmallHashTableSize * kRebuildMultiplier),
      fMask(kSmallHashTableSize - 1),
      fKeyType(keyType) {
  for (unsigned i = 0; i < kSmallHashTableSize; ++i) fStaticBuckets[i] = nullptr;
}

HashTable::~HashTable() {
  for (unsigned i = 0; i < fNumBuckets; ++i) {
    while (TableEntry* entry = fBuckets[i]) deleteEntry(i, entry);
  }
  if (fBuckets != fStaticBuckets) delete[] fBuckets;
}

void* HashTable::Add(const char* key, void* value) {
  unsigned index;
  if (TableEntry* entry = lookupKey(key, index)) {
    void* oldValue = entry->value;
    entry->value = value;
    return oldValue;
  }
  TableEntry* entry = new TableEntry{fBuckets[index], nullptr, value};
  fBuckets[index] = entry;
  ++fNumEntries;
  assignKey(entry, key);
  if (fNumEntries >= fRebuildSize) rebuild();
  return nullptr;
}

bool HashTable::Remove(const char* key) {
  unsigned index;
  TableEntry* entry = lookupKey(key, index);
  if (!entry) return false;
  deleteEntry(index, entry);
  return true;
}

void* HashTable::Lookup(const char* key) const {
  unsigned index;
  TableEntry* entry = lookupKey(key, index);
  return entry ? entry->value : nullptr;
}

void* HashTable::RemoveNext() {
  Iterator iter(*this);
  const char* key = nullptr;
  void* removedValue = iter.next(key);
  if (removedValue || fNumEntries > 0) Remove(key);
  return removedValue;
}

void* HashTable::Iterator::next(const char*& key) {
  while (fNextEntry == nullptr) {
    if (fNextIndex >= fTable.fNumBuckets) return nullptr;
    fNextEntry = fTable.fBuckets[fNextIndex++];
  }
  const TableEntry* entry = static_cast<const TableEntry*>(fNextEntry);
  fNextEntry = entry->fNext;
  key = entry->key;
  return entry->value;
}

HashTable::TableEntry* HashTable::lookupKey(const char* key, unsigned& index) const {
  index = hashIndexFromKey(key);
  for (TableEntry* entry = fBuckets[index]; entry; entry = entry->fNext)
    if (keyMatches(key, entry->key)) return entry;
  return nullptr;
}

bool HashTable::keyMatches(const char* key1, const char* key2) const {
  if (fKeyType == ONE_WORD_HASH_KEYS) return reinterpret_cast<uintptr_t>(key1) == reinterpret_cast<uintptr_t>(key2);
  if (!key1 || !key2) return key1 == key2;
  if (fKeyType == STRING_HASH_KEYS) return std::strcmp(key1, key2) == 0;
  return std::memcmp(key1, key2, size_t(fKeyType) * sizeof(uint32_t)) == 0;
}

unsigned HashTable::hashIndexFromKey(const char* key) const {
  uint32_t result = 0;
  if (fKeyType == STRING_HASH_KEYS) {
    if (key)
      for (const char* p = key; *p; ++p) result = result * 9u + uint32_t(static_cast<unsigned char>(*p));
    return result & fMask;
  }
  if (fKeyType == ONE_WORD_HASH_KEYS) {
    result = uint32_t(reinterpret_cast<uintptr_t>(key));
  } else if (key) {
    uint32_t words[1];
    for (int i = 0; i < fKeyType; ++i) {
      std::memcpy(words, key + size_t(i) * sizeof(uint32_t), sizeof(uint32_t));
      result += words[0];
    }
  }
  return ((result * kRandomMultiplier) >> fDownShift) & fMask;
}

void HashTable::assignKey(TableEntry* entry, const char* key) {
  if (fKeyType == ONE_WORD_HASH_KEYS || !key) {
    entry->key = key;
  } else if (fKeyType == STRING_HASH_KEYS) {
    const size_t n = std::strlen(key) + 1;
    char* copy = new char[n];
    std::memcpy(copy, key, n);
    entry->key = copy;
  } else {
    const size_t n = size_t(fKeyType) * sizeof(uint32_t);
    char* copy = new char[n];
    std::memcpy(copy, key, n);
    entry->key = copy;
  }
}

void HashTable::deleteKey(TableEntry* entry) {
  if (fKeyType != ONE_WORD_HASH_KEYS) delete[] entry->key;
  entry->key = nullptr;
}

void HashTable::deleteEntry(unsigned index, TableEntry* entry) {
  TableEntry** ep = &fBuckets[index];
  while (*ep) {
    if (*ep == entry) {
      *ep = entry->fNext;
      break;
    }
    ep = &((*ep)->fNext);
  }
  --fNumEntries;
  deleteKey(entry);
  delete entry;
}

void HashTable::rebuild() {
  const unsigned oldSize = fNumBuckets;
  TableEntry** oldBuckets = fBuckets;
  fNumBuckets *= 4;
  fBuckets = new TableEntry*[fNumBuckets];
  for (unsigned i = 0; i < fNumBuckets; ++i) fBuckets[i] = nullptr;
  fRebuildSize *= 4;
  fDownShift -= 2;
  fMask = (fMask << 2) | 0x3;
  for (unsigned i = 0; i < oldSize; ++i) {
    while (TableEntry* entry = oldBuckets[i]) {
      oldBuckets[i] = entry->fNext;
      const unsigned index = hashIndexFromKey(entry->key);
      entry->fNext = fBuckets[index];
      fBuckets[index] = entry;
    }
  }
  if (oldBuckets != fStaticBuckets) delete[] oldBuckets;
}
