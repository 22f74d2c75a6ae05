// The skin's named bitmaps (module "MobileSkinBitmapBank", 391; contract in
// Engine/API/IVelmoraMobileSkinBanks.h). A simple bank (marks) of name to bitmap with the
// exact string comparator; pictures are read through the file source (the file-system
// facade, or the folder stream given to SetPath), decoded by the shared picture decoder
// manager and scaled once on the bank's canvas.
//
// Picture names come from the skin document: a name is opened only when it is a plain
// relative path (IsPlainPictureName), so a skin reads nothing outside its own folder or
// archive.
//
// Budget: the bitmaps the bank makes (decoded pictures, their scaled copies, crops and
// effect copies) share kSkinPictureBudget bytes until Clean; a picture or copy past it is
// refused with a log line naming it, so a skin of many huge pictures cannot take the
// machine's memory (each picture alone is bounded by the decoders).
//
// Locking: the bank's recursive mutex is held by every operation except SetPath,
// CreateMark and BackToMark; the canvas and the URL builder are used only under it.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraMobileSkinBanks.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Common/VelmoraImplements.h"

// True for a non-empty relative path of plain segments: no empty, "." or ".." segment,
// no leading "/", no ":" (schemes, drive letters, archive members), no "\" and no 0 unit.
bool IsPlainPictureName(IUString* name);

// Bytes of bitmaps one skin's bank may make: 256 MiB, 32 full-HD pictures.
inline constexpr int64_t kSkinPictureBudget = int64_t(256) << 20;

class CMobileSkinBitmapBank
    : public CImplements2<IVelmoraMobileSkinBitmapBank, CVIDTemplate<GID_IVelmoraMobileSkinBitmapBank>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CMobileSkinBitmapBank();

  int SetColorBank(IVelmoraMobileSkinColorBank* colours) override;
  int LoadBitmap(IVelmoraXMLTag* element, VUString* error, IVelmoraMobileSkinBitmapBank* second,
                 bool store) override;
  int SetPath(IUString* folder, IFolderSourceStream* files, ISmartBank* imageBank) override;
  int SetScale(fixpoint<8> scale) override;
  int AddBitmap(IUString* name, IVelmoraDIB* bitmap) override;
  int RemoveBitmap(IUString* name) override;
  VVelmoraDIB GetBitmap(IUString* name, VUString* error, int mode) override;
  int SetBitmap(IUString* name, IVelmoraDIB* bitmap) override;
  int Clean() override;
  int CreateMark() override;
  int BackToMark(int mark) override;
  VVelmoraEnumerator GetBitmaps() override;

  // The budget in bytes (tests lower it); what is already taken stays taken.
  void SetPictureBudget(int64_t bytes);

  const char* GetModuleName() override { return "MobileSkinBitmapBank"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileSkinBitmapBank; }

 private:
  struct SRecord {
    VUString name;
    VVelmoraDIB bitmap;
    bool store = false;
  };

  void SetErrorOnce(const VUString& message);
  // The picture file of that name, decoded and scaled; null on any failure.
  VVelmoraDIB LoadPicture(IUString* name, int mode);
  // Takes a bitmap of width x height from the budget; false, with a log line naming the
  // picture, when the budget cannot hold it.
  bool TakeBudget(IUString* name, int width, int height);
  // A new bitmap of the given size (owning zeroed memory) for the named picture, taken
  // from the budget; null past the budget or without memory.
  VVelmoraDIB NewBitmap(IUString* name, int width, int height);
  // A new bitmap holding a copy of the source's pixels, or null.
  VVelmoraDIB CopyOf(IUString* name, IVelmoraDIB* source);
  // The records of an effect element: the element's own name/base pair, then its
  // children's.
  std::vector<SRecord> CollectRecords(IVelmoraXMLTag* element, VUString* error);
  int LoadImage(IVelmoraXMLTag* element, VUString* error, IVelmoraMobileSkinBitmapBank* second, bool store);
  // Adds an effect result under the record's name, and to the second bank when asked.
  void StoreResult(const SRecord& record, IVelmoraDIB* bitmap, IVelmoraMobileSkinBitmapBank* second, bool store);
  // Colour-bank answers; the colour bank's message becomes this bank's when it has none.
  SRGB16Color ColourOf(IUString* text);
  int PercentOf(IUString* text);
  // An 8-bit colour from a 16-bit one, each component clamped to 0..255.
  static SRGBColor To8Bit(SRGB16Color c);

  fixpoint<8> m_scale{256};
  int64_t m_budget = kSkinPictureBudget;
  int64_t m_taken = 0;  // bytes of the budget taken since the last Clean
  VSmartSimpleBank m_bitmaps;
  VSmartBank m_imageBank;
  Var<IFolderSourceStream, CVIDTemplate<GID_IFolderSourceStream>> m_files;
  VVelmoraPictureDecoderManager m_decoder;
  Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> m_canvas;
  VUString m_error;
  VUString m_folder;
  VVelmoraMobileSkinColorBank m_colours;
  VURLManager m_url;
};
