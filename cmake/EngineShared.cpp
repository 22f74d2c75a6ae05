// The engine as one shared object for the test programs: its code comes whole from the
// engine's static libraries (see velmora_make_engine_target); this file only gives the
// target a source of its own.
