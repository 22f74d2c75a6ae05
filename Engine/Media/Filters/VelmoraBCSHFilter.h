// CVelmoraBCSHFilter (module "VelmoraBCSHFilter", IVelmoraMediaBCSFilter 536): brightness,
// contrast, saturation and hue of planar 4:2:0 frames, written into a buffer taken from
// downstream. Each setting is 0 to 100 (clamped), 50 neutral; with all four neutral the
// filter is bypassed.
//
//   luma:   Y' = clamp(offset + ((Y x gain) >> 7)), offset = (B x 256 - 12800) / 100 and
//           gain = C x 256 / 100 (B = 100 adds 128, C = 0 leaves the offset alone)
//   chroma: with u = U - 128, v = V - 128, angle = (H - 50) x 3.14159 / 50 and
//           d = C x 256 x S / 10000: c = cos(angle) x d, s = d x sin(-angle) (truncated),
//           U' = clamp(128 + ((c u - s v) >> 6)), V' = clamp(128 + ((s u + c v) >> 6))
//           (H = 100 gives c = -63: the constant is 3.14159, not pi)
//
// Each plane is transformed as one run of bytes, the bytes between width and pitch
// included; a plane whose settings are neutral is copied. Coefficients are made again at
// the first frame after a setting or the type changed (IsUpdateNeeded answers 0 till
// then, so that a paused picture shows the change).
//
// Locking: the base's; the setters take the filter's lock, so a frame is processed with
// one consistent set of coefficients.
#pragma once

#include "Engine/Common/VideoTransAllocFilter.h"

// The plain per-frame routine over flat runs: lumaCount bytes from sy to dy, chromaCount
// bytes of each chroma plane (su, sv to du, dv).
struct SBCSHCoefficients {
  bool luma = false;
  bool chroma = false;
  int offset = 0;
  int gain = 128;
  int cosine = 64;
  int sine = 0;
};
void BCSHProcess(const SBCSHCoefficients& k, const uint8_t* sy, uint8_t* dy, int lumaCount, const uint8_t* su,
                 const uint8_t* sv, uint8_t* du, uint8_t* dv, int chromaCount);
// The coefficients of settings B, C, S, H (0 to 100 each).
SBCSHCoefficients BCSHPrepare(int brightness, int contrast, int saturation, int hue);

class CVelmoraBCSHFilter
    : public CExtends1<CVideoTransAllocFilter, IVelmoraMediaBCSFilter, CVIDTemplate<GID_IVelmoraMediaBCSFilter>> {
 public:
  int GetBrightness() override;
  int GetContrast() override;
  int GetSaturation() override;
  int GetHue() override;
  int SetBrightness(int value) override;
  int SetContrast(int value) override;
  int SetSaturation(int value) override;
  int SetHue(int value) override;
  int SetSettings(int brightness, int contrast, int saturation, int hue) override;

  const char* GetModuleName() override { return "VelmoraBCSHFilter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaBCSFilter; }

 protected:
  int IsFilterNeeded() override { return (!m_active && !m_dirty) ? 1 : 0; }
  int IsFilterUpdateNeeded() override { return m_dirty ? 0 : 1; }
  int FilterSetMediaType() override;
  int FilterSendSample(void* data, int size, int64_t time, uint32_t flags) override;

 private:
  int Set(int& field, int value);
  void Prepare();

  int m_brightness = 50;
  int m_contrast = 50;
  int m_saturation = 50;
  int m_hue = 50;
  SBCSHCoefficients m_k;
  int m_lumaCount = 0;
  int m_chromaCount = 0;
  bool m_dirty = true;
  bool m_active = true;
};
