// The application's settings file that did not load and was kept aside under another
// name (the settings bank's doing): the programs tell the user once, on screen, naming the
// kept copy, beside the log line the bank writes.
//
// Any thread; one process-wide lock, never held while calling out.
#pragma once

#include <string>

namespace velmora {

// The file kept aside (its path); a later one replaces an earlier one not yet told.
void NoteSettingsKeptAside(const std::string& keptPath);
// The kept file's path the first time it is asked after a note, else empty: the caller
// tells the user, who then needs no second telling.
std::string TakeSettingsKeptAsideNotice();

}  // namespace velmora
