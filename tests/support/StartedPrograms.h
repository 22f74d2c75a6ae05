// What a test program starts (servers, Xvfb, the programs under test and whatever those
// start) ends with it, however it ends. Linked into every test program with the case
// watchdog: at its start it installs the hooks that end them when the program aborts (the
// watchdog's limit, a sanitizer's report, a failed assertion of the library), is ended by
// SIGTERM, SIGINT, SIGHUP or SIGQUIT, or exits with some still running. A kill by SIGKILL
// cannot be answered here; CTest's own time-out ends the whole tree.
#pragma once

namespace velmora::test {

// Ends every process below this one (its children, theirs, and the members of each
// process group a child leads, which stay behind when their parent ended first): each is
// stopped, then killed. Prints "<prefix> ended what it had started: PID name, ..." on
// stderr when there were any. Safe in a signal handler (system calls and stack buffers
// only); the number of processes ended.
int EndStartedPrograms(const char* prefix);

// For a test program that stands in for an application: SIGTERM and SIGINT go back to
// their default disposition, so that the application's own handling takes them (SDL puts
// its quit handlers only where the disposition is still the default). What the program
// started then ends at its exit or abort, not at those signals.
void LeaveTerminationSignalsToTheProgram();

}  // namespace velmora::test
