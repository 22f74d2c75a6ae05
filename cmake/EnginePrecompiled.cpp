// Compiled only to make the engine's precompiled header (Engine/Common/EnginePrecompiled.h).
