// The dump file of a live stream (the streaming manager's "dump" URL parameter): where it
// may be written and under which name. The value comes from the URL, so from outside:
// only its base name is used, inside a folder the local setup chose.
//
// VelmoraDumpBaseName: the text after the last "/" or "\", then after the last ":" (so
// no scheme and no "a.zip::" prefix survive), with every ".." removed; "dump" when
// nothing is left.
// VelmoraNextDumpName: the next candidate when a name is taken. With a "_" and a "."
// after it, the number between them (leading blanks and a minus allowed, 0 when it is
// not a number) plus 1 replaces it when it is not negative (rec_7.ts -> rec_8.ts,
// a_x.ts -> a_1.ts); otherwise "_1" goes before the first "." at or after the "_" (from
// the start without one: rec.ts -> rec_1.ts, a_-2.ts -> a_-2_1.ts), or "_1.dmp" is
// appended when there is no such "." (rec -> rec_1.dmp).
// VelmoraCreateDumpFile: the first free name in the folder, created exclusively
// (O_CREAT | O_EXCL, no link followed, mode 0600); the descriptor, or -1 after 1,000
// names or on any other failure.
#pragma once

#include <string>

namespace velmora {

std::string VelmoraDumpBaseName(const std::string& value);
std::string VelmoraNextDumpName(const std::string& name);
int VelmoraCreateDumpFile(const std::string& folder, const std::string& value);

}  // namespace velmora
