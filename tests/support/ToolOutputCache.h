// What an outside tool prints about fixture files, made once per fixture content rather
// than once per test process: the output of a command such as ffprobe or ffmpeg over
// files (which it only reads) is kept in the fixture cache under a key of the command,
// with every file's path replaced by the SHA-256 of its bytes, and of the tool (its
// binary's path, size and modification time). The same bytes made again in another build
// folder or clone find the output; a changed file or another tool version makes it anew.
//
//   const std::string out = CachedCommandOutput(
//       "ffprobe -v error -show_entries packet=size -of csv=p=0 '" + path + "'", {path});
//
// The cache folder: $VELMORA_FIXTURE_CACHE (scripts/env.sh sets it beside the compiler
// cache), else $XDG_CACHE_HOME or ~/.cache /velmora-fixtures, else the build folder's
// testdata. Entries are written under a temporary name and renamed, so concurrent test
// processes are safe. A command that fails (non-zero status) is not kept, and its output
// is answered as it came. Any thread.
#pragma once

#include <string>
#include <vector>

namespace velmora::test {

// The output of command; files are the paths it names and reads; the tool is the
// command's first word, looked up in PATH.
std::string CachedCommandOutput(const std::string& command, const std::vector<std::string>& files);

// SHA-256 of bytes, as 64 lower-case hex digits.
std::string Sha256Hex(const std::string& bytes);

// The shared fixture cache folder (made when missing).
std::string FixtureCacheDir();

}  // namespace velmora::test
