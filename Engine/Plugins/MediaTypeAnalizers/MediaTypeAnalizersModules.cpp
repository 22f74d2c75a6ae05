// The stream analysers in the application's module table (row 272, trial order).
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/MediaTypeAnalizers/MediaTypeAnalizers.h"

// All five classes are registered under the same interface identifier, so the sequence of these
// lines alone sets the order here; put a new analyser where it should be tried.
void RegisterMediaTypeAnalizersModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTypeAnalizer, CMediaTypeAnalizerPCM);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTypeAnalizer, CMediaTypeAnalizerMP3);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTypeAnalizer, CMediaTypeAnalizerLATM);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTypeAnalizer, CMediaTypeAnalizerMPEG4);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTypeAnalizer, CMediaTypeAnalizerH264);
}
