// X protocol errors are not the end of the program. Xlib's own handler (and SDL's, which
// calls it) ends the process at any refused request: a key sent to a window that is
// closing, a focus asked for a window another client just unmapped. The desktop layer
// replaces it, once its video is up, with one that logs the error and goes on. Losing the
// connection itself stays fatal (Xlib's I/O error handler).
#pragma once

namespace velmora::desktop {

// Puts the logging handler in place (again after SDL, whose video start puts its own).
// Does nothing off X11.
void LogX11ProtocolErrors();

// How many protocol errors the handler has logged (for tests).
int LoggedX11ProtocolErrors();

}  // namespace velmora::desktop
