// Thumbnails of media files: the thumbnail encoder (IVelmoraThumbEncoder, 570) scales a
// grabbed picture to cover a fixed box and encodes it; the thumbnail generator
// (IVelmoraThumbGenerator, 561) opens a file or URL through a private media chain, grabs
// one picture from its middle and records thumbnail, resolution and file information in
// the per-file information cache (IVelmoraFileSettingsManager, 565).
//
// Classes: Engine/Velmora2Mobile/Locations/VelmoraThumbEncoder.h and
// VelmoraThumbGenerator.h. Var results are the caller's references; pointer arguments
// are borrowed.
#pragma once

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/Common/VelmoraGeometry.h"

// The thumbnail encoder (570). EncodeThumb: the image scaled to cover the thumbnail box
// (aspect: the picture's proportion; a zero side means the image's own size), centred,
// the overhang cut equally on both sides, encoded by the picture encoder; null when the
// image, the encoder or a usable aspect is missing. SetEncoder: the picture encoder (null
// disables encoding); 0. SetResolution: the box and, in flags & 3, quarter turns applied
// first; -1 for a side of 0 or less.
class IVelmoraThumbEncoder : public CInherits0 {
 public:
  virtual VVelmoraPicture EncodeThumb(IVelmoraImage* image, SSize aspect) = 0;
  virtual int SetEncoder(IVelmoraPictureEncoder* encoder) = 0;
  virtual int SetResolution(SSize size, int flags) = 0;
};
typedef Var<IVelmoraThumbEncoder, CVIDTemplate<GID_IVelmoraThumbEncoder>> VVelmoraThumbEncoder;

// The thumbnail generator (561). GetFileInfo: opens url, grabs a picture from the middle
// and fills the cache entry of fileKey (CreateFileID) with duration, byte size, frames,
// resolution and the encoded thumbnail; null when the file cannot be opened (the cache is
// left alone). Requests are served one at a time; each blocks its caller for at most
// about 5 s of playback plus the pumping. CancelAction (any thread) ends a running
// request at its next poll; it returns what it has. SetSize: the thumbnail box, -1 unless
// both sides are positive. GetEncoder: the encoder it uses.
class IVelmoraThumbGenerator : public CInherits0 {
 public:
  virtual int CancelAction() = 0;
  virtual VVelmoraFileThumbInfo GetFileInfo(IUString* url, IUString* fileKey) = 0;
  virtual int SetSize(SSize size) = 0;
  virtual VVelmoraThumbEncoder GetEncoder() = 0;
};
typedef Var<IVelmoraThumbGenerator, CVIDTemplate<GID_IVelmoraThumbGenerator>> VVelmoraThumbGenerator;
