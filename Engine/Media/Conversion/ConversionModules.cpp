// The PCM conversion classes in the application's module table: the block converters
// (width, sample rate, channels) and the adapter that makes one a pipeline element.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Conversion/MediaPCMTo16Converter.h"
#include "Engine/Media/Conversion/VelmoraMediaPCMMixer.h"
#include "Engine/Media/Conversion/VelmoraMediaPCMSampleRateConverter.h"
#include "Engine/Media/Conversion/VelmoraSimpleAudioConverterAdapter.h"

void RegisterConversionModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaPCMMixer, CVelmoraMediaPCMMixer);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleAudioConverterAdapter, CVelmoraSimpleAudioConverterAdapter);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraAudioPCMTo16Converter, CMediaPCMTo16Converter);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaPCMSampleRateConverter, CVelmoraMediaPCMSampleRateConverter);
}
