// The context record the process entry hands to the services object (GetContext): the
// main window, written by the browser callback once the window exists, and the debug
// record passed to StopModuleManager at the end.
#pragma once

class IVelmoraMobileWindowMac;

// What the engine reports into at shutdown; nothing is collected on this host yet.
class CVelmoraDebug {
 public:
  int reserved = 0;
};

struct SVelmoraContext {
  // Not counted; null until the main window is on the screen.
  IVelmoraMobileWindowMac* mainWindow = nullptr;
  CVelmoraDebug* debug = nullptr;
};
