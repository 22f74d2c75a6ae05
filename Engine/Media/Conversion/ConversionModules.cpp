// The conversion classes in the application's module table: the conversion stage, its
// per-stream converter manager, the raw video converter manager, the PCM block
// converters (width, sample rate, channels), the adapter that makes one a pipeline
// element, the chain of adapters from any accepted PCM to a requested output, and the
// ten-band equaliser; the video frame converter manager with its sixteen frame converters
// and resizers, the adapter that makes one a pipeline stage and the raw video service.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Conversion/MediaConverterManager.h"
#include "Engine/Media/Conversion/MediaPCMTo16Converter.h"
#include "Engine/Media/Conversion/MediaTransConverter.h"
#include "Engine/Media/Conversion/RAWConvManager.h"
#include "Engine/Media/Conversion/SVCAdapter.h"
#include "Engine/Media/Conversion/SVCManager.h"
#include "Engine/Media/Conversion/VelmoraEqualizerIIR.h"
#include "Engine/Media/Conversion/VelmoraMediaPCMMixer.h"
#include "Engine/Media/Conversion/VelmoraMediaPCMSampleRateConverter.h"
#include "Engine/Media/Conversion/VelmoraMediaRAWPCMConverter.h"
#include "Engine/Media/Conversion/VelmoraSimpleAudioConverterAdapter.h"
#include "Engine/Media/Conversion/VideoConverterPackedYUV.h"
#include "Engine/Media/Conversion/VideoConverterRGB_YUV.h"
#include "Engine/Media/Conversion/VideoConverterYUV_RGB32.h"
#include "Engine/Media/Conversion/VideoResizerRGB2b.h"
#include "Engine/Media/Conversion/VideoResizerYUV_RGB.h"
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
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverterAdapter, CSVC_Adapter);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaRAWConverter, CSVC_RAW);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoConverterRGB15_YUV);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoConverterRGB16_YUV);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoConverterRGB24_YUV);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoConverterRGB32_YUV);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoConverterYUY2_YV12);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoConverterYVYU_YV12);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoConverterUYVY_YV12);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoConverterYUV_YUY2);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoConverterYUV_RGB32);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoFConverterRGB32_YUV);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoFResizerYUV_RGB16);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoFResizerYUV_RGB32);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoResizerRGB2b_RGB2b);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoResizerYV12_YV12_Linear);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoResizerYV12_YV12_Cubic);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleVideoConverter, CVelmoraVideoResizerYV12_YV12_Nearest);
  // The resizer interface's row names the cubic class; its module answers with its own
  // name and main interface.
  r.AddModule(GID_IVelmoraSimpleVideoResizerYUV, "CVelmoraVideoResizerYV12_YV12_Cubic",
              &VelmoraCreateModule<CVelmoraVideoResizerYV12_YV12_Resizer>);
}
