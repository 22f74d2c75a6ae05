// An X file made from a media file: its first video and first audio stream, with the
// engine's media types and samples as AvDemux (AvDemuxKit.h) gives them, laid out by the
// engine's own X writer (HEADER, one STREAMTYPE each — video stream 1, audio stream 2 —,
// SEGMENTSTART, then PACKETEX chunks in time order). So an X source can be checked against
// the very file it was made from. Link velmora_test_av.
#pragma once

#include <string>

namespace velmora::test {

// False (with *error) when the file cannot be demultiplexed or written.
bool RemuxToX(const std::string& path, const std::string& out, std::string* error = nullptr);

}  // namespace velmora::test
