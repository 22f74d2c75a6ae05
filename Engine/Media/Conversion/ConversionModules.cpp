// The conversion classes in the application's module table: the conversion stage, its
// per-stream converter manager, the raw video converter manager, the PCM block
// converters (width, sample rate, channels), the adapter that makes one a pipeline
// element, the chain of adapters from any accepted PCM to a requested output, and the
// ten-band equaliser.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Conversion/MediaConverterManager.h"
#include "Engine/Media/Conversion/MediaPCMTo16Converter.h"
#include "Engine/Media/Conversion/MediaTransConverter.h"
#include "Engine/Media/Conversion/RAWConvManager.h"
#include "Engine/Media/Conversion/VelmoraEqualizerIIR.h"
#include "Engine/Media/Conversion/VelmoraMediaPCMMixer.h"
#include "Engine/Media/Conversion/VelmoraMediaPCMSampleRateConverter.h"
#include "Engine/Media/Conversion/VelmoraMediaRAWPCMConverter.h"
#include "Engine/Media/Conversion/VelmoraSimpleAudioConverterAdapter.h"

void RegisterConversionModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTransConverter, CMediaTransConverter);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaConverterManager, CMediaConverterManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaRAWConverterManager, CRAWConvManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaPCMMixer, CVelmoraMediaPCMMixer);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleAudioConverterAdapter, CVelmoraSimpleAudioConverterAdapter);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraAudioPCMTo16Converter, CMediaPCMTo16Converter);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaPCMSampleRateConverter, CVelmoraMediaPCMSampleRateConverter);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaRAWPCMConverter, CVelmoraMediaRAWPCMConverter);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraEqualizer, CVelmoraEqualizerIIR);
}
