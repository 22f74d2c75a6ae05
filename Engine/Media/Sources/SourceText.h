// Texts the source side shows: a URL as it may appear in a log or on the screen, and the
// source stage's statistics text.
//
// VelmoraURLForDisplay drops what must never be shown: the user-info part of a network
// URL ("user:password@") and every parameter whose name says it carries a secret
// (token, key, password, session, signature and the like; compared without letter
// case). The rest of the text is kept as it is. Works on the text alone.
//
// VelmoraURLForLog is the form for log lines: without the user-info part, the query and
// the fragment (a request's parameters name the device and the account's choices).
//
// VelmoraSourceStageText: "Sources:" and, per source (numbered from 0), its name with
// comments and its URL (for display); for a file source its splitter and the parser or
// push splitter inside; for a live source its protocol module, its streaming buffer
// (size, fill, lock, rates), its splitter (bit rate, padding), the overhead of the
// buffer's input over what the buffer stage (may be null) passes on, and the reception
// quality; then the seeking lines of the deepest object named and the streams with their
// comments ("Unknown Stream" without). Lines end with "\r\n"; two spaces per indent.
#pragma once

#include <string>

#include "Engine/API/IVelmoraMediaSource.h"

namespace velmora {

std::u16string VelmoraURLForDisplay(std::u16string_view url);
VUString VelmoraURLForDisplay(IUString* url);
std::u16string VelmoraURLForLog(std::u16string_view url);
VUString VelmoraURLForLog(IUString* url);

VUString VelmoraSourceStageText(ISmartArray* sources, IVelmoraMediaTransBuffer* stage = nullptr);

}  // namespace velmora
