// The two banks a skin load fills while it walks the skin document: named colours and
// named bitmaps. The skin settings make one of each per load and give "baseColor" to the
// colour bank; the loader hands them the document's colour and bitmap elements, marks
// them before a control element's children and returns to the mark after them, so that
// definitions made inside an element end with it. Both keep one error text: the first
// message since it was last cleared stays; every message is a translated key with its
// English default followed by the offending text.
//
// Names are compared exactly, code unit by code unit. Results returned in a Var carry
// one reference for the caller; pointers passed in are borrowed (a bank that keeps one
// takes its own reference).
#pragma once

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraFixpoint.h"

// Named colours (module "MobileSkinColorBank", 390). Takes no lock: used by the loading
// thread only.
//
// GetColor: "(transparent)", "(black)", "(blue)", "(red)", "(magenta)", "(green)",
// "(cyan)", "(yellow)", "(white)", "(gray)" exactly; "#" + hexadecimal (alpha from the
// top byte when the text has 8 characters or more, else 255); else a defined name.
// Nothing: all zero and "Color isn't defined< text>". GetPercent: "%N" gives N * 256 /
// 100 truncated; anything else 0 and "Percent Syntax Error <text>". Both copy the bank's
// current error text into `error` when given.
//
// LoadColor: defines one colour from a "color" element (mix, set brightness, set
// saturation, contrast / brightness / plus / minus, alpha); -1 when the element was not
// usable or left a message ("Colors loading failed" when it left none), else 0. The
// colour is added even when an operand did not resolve. Clears the error text at its
// start and end.
class IVelmoraMobileSkinColorBank : public CInherits0 {
 public:
  virtual int LoadColor(IVelmoraXMLTag* element, VUString* error) = 0;
  // -1 and "Color is already defined< name>" for a name already present.
  virtual int AddColor(IUString* name, SRGB16Color colour) = 0;
  virtual int RemoveColor(IUString* name) = 0;
  virtual SRGB16Color GetColor(IUString* text, VUString* error) = 0;
  virtual int GetPercent(IUString* text, VUString* error) = 0;
  virtual int Clean() = 0;
  virtual int CreateMark() = 0;
  virtual int BackToMark(int mark) = 0;
  // The defined names (IUString keys).
  virtual VVelmoraEnumerator GetColors() = 0;
};
typedef Var<IVelmoraMobileSkinColorBank, CVIDTemplate<GID_IVelmoraMobileSkinColorBank>> VVelmoraMobileSkinColorBank;

class IVelmoraMobileSkinBitmapBank;
typedef Var<IVelmoraMobileSkinBitmapBank, CVIDTemplate<GID_IVelmoraMobileSkinBitmapBank>>
    VVelmoraMobileSkinBitmapBank;

// Named bitmaps (module "MobileSkinBitmapBank", 391): the load-time bank and also the
// skin's long-lived image bank. All operations but SetPath, CreateMark and BackToMark
// hold the bank's recursive mutex.
//
// GetBitmap (name, error, mode): the bitmap under the name; else, with a caller's image
// bank (SetPath), that bank's bitmap, or null after leaving the name there with no
// bitmap (no message, no file read); else the picture file of that name inside the skin
// folder, decoded, scaled once (mode 0 by the bank scale, 1 never, 2 by the scale
// rounded to 256 / 2^k) and kept under the name. A name is only ever a relative path of
// plain segments: "..", a leading "/", a scheme, "::", a backslash or a 0 unit make it
// undefined without any file being opened. Failure: null and "Bitmap isn't
// defined< name>". `error`, when given, receives the bank's current error text.
//
// LoadBitmap (element, error, second bank, store): defines bitmaps from an "image",
// "alphamask", "alphabrightness", "replacecolor" or "changehue" element; other names do
// nothing. -1 when it left a message (given to `error`, "Colors loading failed" when
// there was none), else 0; clears the bank's error text at its end.
class IVelmoraMobileSkinBitmapBank : public CInherits0 {
 public:
  virtual int SetColorBank(IVelmoraMobileSkinColorBank* colours) = 0;
  virtual int LoadBitmap(IVelmoraXMLTag* element, VUString* error, IVelmoraMobileSkinBitmapBank* second,
                         bool store) = 0;
  // Folder path, folder stream (null keeps the file-system facade) and the caller's image
  // bank (name to IVelmoraDIB, may be null); path and bank are replaced, also by null.
  virtual int SetPath(IUString* folder, IFolderSourceStream* files, ISmartBank* imageBank) = 0;
  virtual int SetScale(fixpoint<8> scale) = 0;
  // -1 and "Bitmap is already defined< name>" for a name already present.
  virtual int AddBitmap(IUString* name, IVelmoraDIB* bitmap) = 0;
  virtual int RemoveBitmap(IUString* name) = 0;
  virtual VVelmoraDIB GetBitmap(IUString* name, VUString* error, int mode) = 0;
  // Removes the name, then adds the bitmap under it.
  virtual int SetBitmap(IUString* name, IVelmoraDIB* bitmap) = 0;
  virtual int Clean() = 0;
  virtual int CreateMark() = 0;
  virtual int BackToMark(int mark) = 0;
  // The names in the bank (IUString keys).
  virtual VVelmoraEnumerator GetBitmaps() = 0;
};
