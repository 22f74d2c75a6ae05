// The conversion classes in the application's module table: the conversion stage, its
// per-stream converter manager, the raw video converter manager, the PCM block
// converters (width, sample rate, channels), the adapter that makes one a pipeline
// element, the chain of adapters from any accepted PCM to a requested output, and the
// ten-band equaliser; the video frame converter manager, the RGB to planar 4:2:0
// frame converters and the planar 4:2:0 resizers.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Conversion/MediaConverterManager.h"
#include "Engine/Media/Conversion/MediaPCMTo16Converter.h"
#include "Engine/Media/Conversion/MediaTransConverter.h"
#include "Engine/Media/Conversion/RAWConvManager.h"
#include "Engine/Media/Conversion/SVCManager.h"
#include "Engine/Media/Conversion/VelmoraEqualizerIIR.h"
#include "Engine/Media/Conversion/VelmoraMediaPCMMixer.h"
#include "Engine/Media/Conversion/VelmoraMediaPCMSampleRateConverter.h"
#include "Engine/Media/Conversion/VelmoraMediaRAWPCMConverter.h"
#include "Engine/Media/Conversion/VelmoraSimpleAudioConverterAdapter.h"
#include "Engine/Media/Conversion/VideoConverterRGB_YUV.h"
#include "Engine/Media/Conversion/VideoResizerYV12.h"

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
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverterManager, CSVC_Manager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoConverterRGB15_YUV);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoConverterRGB16_YUV);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoConverterRGB24_YUV);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoConverterRGB32_YUV);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoFConverterRGB32_YUV);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoResizerYV12_YV12_Linear);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoResizerYV12_YV12_Cubic);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoResizerYV12_YV12_Nearest);
  // The resizer interface's row names the cubic class; its module answers with its own
  // name and main interface.
  r.AddModule(GID_IVelmoraSimpleVideoResizerYUV, "CVelmoraVideoResizerYV12_YV12_Cubic",
              &VelmoraCreateModule<CVelmoraVideoResizerYV12_YV12_Resizer>);
}
