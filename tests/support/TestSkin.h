// The project's test skin (tools/skin/make_test_skin.py: OUT/test-skin/ and OUT/skin.zip),
// made once per test program in a folder of its own that goes at its exit, so that test
// programs running at once never write or remove each other's.
#pragma once

#include <string>

#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"

namespace velmora::test {

inline const std::string& TestSkinFolder() {
  static const ScratchDir dir;
  static const std::string made = [] {
    RunCommand("/usr/bin/python3 " + SourceTreePath("tools/skin/make_test_skin.py") + " " +
               SourceTreePath("tests/data/skin/test-skin/skin.xml") + " " + dir.path());
    return dir.path();
  }();
  return made;
}

}  // namespace velmora::test
