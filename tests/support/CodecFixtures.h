// Codec fixtures made by tools/make_codec_fixtures.py with the ffmpeg command-line tool
// into <build>/testdata/codec (cached by content key, made again identically).
//
//   std::string path = velmora::test::CodecFixturePath("mpeg4_xvid.avi");
//   if (path.empty()) GTEST_FAIL() << "fixture missing";
//
// The first request of a name in a process runs the script for it (concurrent test
// processes are serialised by the script's lock), unless the script's stamp in the
// folder says the fixture is current; later requests only answer the path. An empty path
// means the fixture could not be made (the script printed why).
#pragma once

#include <string>
#include <vector>

namespace velmora::test {
std::string CodecFixturePath(const std::string& name);
// Makes several fixtures with one run of the script (each run costs a Python start);
// CodecFixturePath then only answers their paths. False when one could not be made.
bool PrepareCodecFixtures(const std::vector<std::string>& names);
}  // namespace velmora::test
