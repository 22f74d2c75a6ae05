// SXMLRecord: a complete element as the reader leaves it, in one block of services
// memory of its exact size: name, attribute pairs and child entries, and nothing else.
// A large document holds hundreds of thousands of elements, and an element object
// carries more than a hundred bytes of interface pointers, so a loaded element stays a
// record in its parent's child list until someone asks for it as an element; the parent
// then makes the element object from the record (which it frees) and keeps the object in
// the record's place, so the same element always answers with the same object.
//
// A child entry in a plain child list is one pointer-sized slot, marked in its low bits:
//   an element or text node object (unmarked, objects are at least 8-aligned),
//   a text whose node is not made yet (its IUString, bit 0),
//   a record (bit 1).
// Every entry holds one reference (an object's or a string's), or owns its record and,
// through it, the record's whole subtree. Not locked: a record belongs to one list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraString.h"

struct SXMLRecord {
  IUString* name;  // one reference; null for an element without a name
  uint32_t attributeCount;
  uint32_t childCount;
  // Followed by the attributes, name and value for each (one reference each, in
  // insertion order), then by the child entries (in document order).

  IUString** Attributes() { return reinterpret_cast<IUString**>(this + 1); }
  PVelmoraObject* Children() { return reinterpret_cast<PVelmoraObject*>(Attributes() + 2 * size_t(attributeCount)); }
  static size_t Bytes(size_t attributes, size_t children) {
    return sizeof(SXMLRecord) + (2 * attributes + children) * sizeof(void*);
  }
};
static_assert(sizeof(SXMLRecord) % sizeof(void*) == 0, "the entries follow the header");

namespace velmora {

inline constexpr uintptr_t kXMLSlotText = 1;
inline constexpr uintptr_t kXMLSlotRecord = 2;
inline constexpr uintptr_t kXMLSlotMarks = kXMLSlotText | kXMLSlotRecord;

// The text of a child entry that is a text without its node (borrowed), else null.
inline IUString* XMLSlotText(PVelmoraObject e) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(e);
  return (v & kXMLSlotMarks) == kXMLSlotText ? reinterpret_cast<IUString*>(v & ~kXMLSlotMarks) : nullptr;
}
// The record of a child entry that is a record (borrowed), else null.
inline SXMLRecord* XMLSlotRecord(PVelmoraObject e) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(e);
  return (v & kXMLSlotMarks) == kXMLSlotRecord ? reinterpret_cast<SXMLRecord*>(v & ~kXMLSlotMarks) : nullptr;
}
inline PVelmoraObject XMLMarkText(IUString* text) {
  return reinterpret_cast<PVelmoraObject>(reinterpret_cast<uintptr_t>(text) | kXMLSlotText);
}
inline PVelmoraObject XMLMarkRecord(SXMLRecord* record) {
  return reinterpret_cast<PVelmoraObject>(reinterpret_cast<uintptr_t>(record) | kXMLSlotRecord);
}

// Gives up what a child entry holds: the reference of an object or text, or the record
// with its subtree.
void XMLReleaseSlot(PVelmoraObject e);
// Frees a record and everything it holds.
void XMLFreeRecord(SXMLRecord* record);

}  // namespace velmora
