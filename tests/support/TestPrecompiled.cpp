// Compiled only to make the tests' precompiled header (TestPrecompiled.h).
