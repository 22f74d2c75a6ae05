// Tables of operations for tests that walk what one side of the engine uses of another:
// each row names the operation and checks it; a failing row is named in the report.
//
//   RunOperationRows({{"CreateInstanceID: none for an unknown id", [] { ... }}, ...});
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace velmora::test {

struct OperationRow {
  const char* op;
  std::function<void()> check;
};

inline void RunOperationRows(const std::vector<OperationRow>& rows) {
  for (const OperationRow& r : rows) {
    SCOPED_TRACE(r.op);
    r.check();
  }
}

}  // namespace velmora::test
