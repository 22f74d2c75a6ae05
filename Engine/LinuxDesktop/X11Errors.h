// X protocol errors are not the end of the program. Xlib's own handler (and SDL's, which
// calls it) ends the process at any refused request: a key sent to a window that is
// closing, a focus asked for a window another client just unmapped or destroyed. The
// desktop layer replaces it with one that logs the error and goes on, before SDL's video
// starts (SDL keeps the handler it finds and puts it back when its video stops, when the
// errors still unread on its connections are read) and again after (SDL's start puts its
// own). Losing the connection itself stays fatal (Xlib's I/O error handler).
//
// A refused XGetGeometry (a window another client has just destroyed) answers with the
// drawable's last known geometry rather than leaving its fields unset: the GL driver
// sizes its buffers from them without looking at the result (X11Errors.cpp). The
// executables export that XGetGeometry (Libraries.cmake) so that the driver binds to it.
#pragma once

namespace velmora::desktop {

// Puts the logging handler in place (process-wide; harmless off X11).
void LogX11ProtocolErrors();

// How many protocol errors the handler has met (for tests): all, or those of one request
// (its major opcode, as X_GetGeometry).
int LoggedX11ProtocolErrors();
int LoggedX11ProtocolErrors(int requestCode);

}  // namespace velmora::desktop
