// Result codes of the collection modules, the hash map and the heap.
#pragma once

enum : int {
  kCollOK = 0,
  kCollFailed = -1,        // simple bank: key not found or mark unusable; Prev before the first
  kCollBadIndex = -5,      // index outside the elements; array enumerator stepped off the end
  kCollNoCurrent = -11,    // heap without a comparator; hash iterator without a current record
  kCollInvalidArg = -13,   // null key where one is required, bad limit, policy or setting
  kCollNotFound = -15,     // nothing to delete, reference element absent
};
