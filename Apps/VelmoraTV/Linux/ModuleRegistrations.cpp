// The subsystem libraries whose classes fill the application's module table. Each one
// exports one registration function (see Engine/Common/VelmoraModuleRegistrar.h); to add
// a subsystem, add one line X(Register<Subsystem>Modules) below.
#include "Apps/VelmoraTV/Linux/ModuleManager.h"

// The one list behind both the declarations and the array below, so the two cannot drift apart.
// Its order is the order in which VelmoraEnsureModulesRegistered calls the functions. That matters
// when two of them register the same thing: the registry keeps the later factory for one id and
// class, the later kernel class for one id and the last kernel log. Every line but the last must
// end in a backslash, or the list stops there.
#define VELMORA_SUBSYSTEM_REGISTRATIONS(X) \
  X(RegisterServicesModules)               \
  X(RegisterStringsModules)                \
  X(RegisterCollectionsModules)            \
  X(RegisterLinuxModules)                  \
  X(RegisterKernelModules)                 \
  X(RegisterSmartUpdaterModules)           \
  X(RegisterLinuxDesktopModules)           \
  X(RegisterPlatformModules)               \
  X(RegisterSystemUtilsModules)            \
  X(RegisterStreamsModules)                \
  X(RegisterFoldersModules)                \
  X(RegisterXContainerModules)             \
  X(RegisterVelmoraXSplitterModules)       \
  X(RegisterNetworkingModules)             \
  X(RegisterHttpModules)                   \
  X(RegisterRudpModules)                   \
  X(RegisterMediaCoreModules)              \
  X(RegisterMediaFiltersModules)           \
  X(RegisterMediaPlaybackModules)          \
  X(RegisterConversionModules)             \
  X(RegisterRenderingModules)              \
  X(RegisterXMLModules)                    \
  X(RegisterInternationalizerModules)      \
  X(RegisterAXLoggerModules)               \
  X(RegisterZLibServerModules)             \
  X(RegisterZipModules)                    \
  X(RegisterMpeg4DECModules)               \
  X(RegisterMediaSourcesModules)           \
  X(RegisterMediaTypeAnalizersModules)     \
  X(RegisterRTSPStreamingModules)          \
  X(RegisterH264Modules)                   \
  X(RegisterMediaDecodingModules)          \
  X(RegisterAVIParserModules)              \
  X(Register3GPSplitterModules)            \
  X(RegisterFileSettingsModules)           \
  X(RegisterMobileTVModules)               \
  X(RegisterMobilePlayerModules)           \
  X(RegisterMobileStandalonePlayerModules) \
  X(RegisterMobilePlayerSettingsModules)   \
  X(RegisterMobileLocationsModules)        \
  X(RegisterContentLocationModules)        \
  X(RegisterContentLocationXMLModules)     \
  X(RegisterContentLocationFSModules)      \
  X(RegisterVelmoraTVModules)              \
  X(RegisterFAADDecoderModules)            \
  X(RegisterMadMP3DecoderModules)          \
  X(RegisterMP3SplitterModules)            \
  X(RegisterVorbisDecoderFPModules)        \
  X(RegisterMatroskaSplitterModules)       \
  X(RegisterMPEGReadStreamModules)         \
  X(RegisterBitmapsModules)                \
  X(RegisterBMPModules)                    \
  X(RegisterJPEGModules)                   \
  X(RegisterPNGModules)                    \
  X(RegisterMobileSkinModules)             \
  X(RegisterSkinGlyphModules)              \
  X(RegisterMobileControlsModules)

// Declares the function at global scope with the signature of PFNRegisterVelmoraModules. A
// subsystem must define it there with external linkage; a listed function that no linked library
// defines fails the link, not the run.
#define VELMORA_DECLARE_REGISTRATION(fn) void fn(CVelmoraModuleRegistrar& r);
// No semicolon follows because each expansion brings its own.
VELMORA_SUBSYSTEM_REGISTRATIONS(VELMORA_DECLARE_REGISTRATION)
#undef VELMORA_DECLARE_REGISTRATION

#define VELMORA_LIST_REGISTRATION(fn) &fn,
const PFNRegisterVelmoraModules kSubsystemRegistrations[] = {
    VELMORA_SUBSYSTEM_REGISTRATIONS(VELMORA_LIST_REGISTRATION)};
#undef VELMORA_LIST_REGISTRATION

// Computed here because the header declares the array without a bound, so sizeof works only where
// the full definition is visible. With 8-byte pointers, three entries give 24 / 8 = 3; a new line
// in the list updates the count by itself.
const int kSubsystemRegistrationCount = int(sizeof(kSubsystemRegistrations) / sizeof(kSubsystemRegistrations[0]));
