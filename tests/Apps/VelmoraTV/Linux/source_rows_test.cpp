// The rows of the source side in the module table: their order is the order in which
// source modules, demultiplexers, protocol modules and analysers are tried.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Apps/VelmoraTV/Linux/ModuleTable.h"

namespace {

std::vector<std::string> RowClasses(uint32_t id) {
  for (const SModuleTableRow& r : kModuleTableRows)
    if (r.id == id) {
      std::vector<std::string> names;
      for (int k = 0; k < r.count; ++k) names.push_back(kModuleTableImpls[r.first + k].className);
      return names;
    }
  return {};
}

TEST(SourceRows, TrialOrderOfTheSourceSide) {
  const struct {
    uint32_t id;
    std::vector<std::string> classes;
  } rows[] = {
      {GID_IVelmoraMediaTransSourceURL, {"CSimpleStreamingManager", "CMediaSplitterManager"}},
      {GID_IVelmoraSplitter, {"CMediaSimpleParserManager", "CMediaSimpleSplitterManager"}},
      {GID_IVelmoraSimpleSplitter, {"CVelmoraXSplitter", "C3GPSplitter", "CMatroskaSplitter", "CMP3Splitter"}},
      {GID_IVelmoraSimpleParser, {"CAVIParser"}},
      {GID_IVelmoraSimpleStreaming, {"CXStreaming", "CRTSPStreaming"}},
      {GID_IVelmoraMediaTypeAnalizer,
       {"CMediaTypeAnalizerPCM", "CMediaTypeAnalizerMP3", "CMediaTypeAnalizerLATM", "CMediaTypeAnalizerMPEG4",
        "CMediaTypeAnalizerH264"}},
      {GID_IVelmoraMediaTransSourceURLManager, {"CMediaTransSourceURLManager"}},
      {GID_IVelmoraFileBookmark, {"CFileBookmark"}},
      {GID_IVelmoraUserStreamInfo, {"CUserStreamInfo"}},
  };
  for (const auto& r : rows) EXPECT_EQ(RowClasses(r.id), r.classes) << "row of id " << r.id;
}

}  // namespace
