// Whether the machine has a sound device to play on, as the platform's sound output found
// it the last time it tried to open one. The output (Engine/LinuxDesktop's SDL queue)
// notes a device that cannot be opened, with the system's reason, and clears the note when
// one opens. The stages above read it to tell a stream that plays without sound for want
// of a device from one that no decoder takes, and the programs tell the user once.
//
// Any thread; one process-wide lock, never held while calling out.
#pragma once

#include <string>

namespace velmora {

// No device could be opened; reason is the system's text (for the log). True the first
// time in the process: the caller writes the one log line.
bool NoteSoundDeviceMissing(const std::string& reason);
// A device opened: the note goes (a device that appears later is used).
void NoteSoundDeviceOpened();
// True while the last try found no device; *reason gets its text.
bool SoundDeviceMissing(std::string* reason = nullptr);
// True once in the process, the first time it is asked while no device is found: the
// caller tells the user, who then needs no second telling.
bool TakeSoundDeviceNotice();

}  // namespace velmora
