// Reference tables under tests/data (text made by tools/ scripts): the data lines of one
// table, without blank lines and "#" comments. An empty result means the table is
// missing or empty; tests assert on the row count.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TestData.h"

namespace velmora::test {

inline std::vector<std::string> ReadTableRows(const std::string& name) {
  std::ifstream in(SourceDataPath(name));
  std::vector<std::string> rows;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') rows.push_back(line);
  return rows;
}

}  // namespace velmora::test
