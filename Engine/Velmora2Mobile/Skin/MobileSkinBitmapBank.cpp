/*
 * Holds the named bitmaps of a skin and carries out the elements that load, crop or recolour them.
 * LoadBitmap picks the operation by tag, fetches sources through GetBitmap, draws on the one
 * shared canvas and files the results under new names. GetBitmap tries the bank first, then either
 * the caller's image bank or a picture file. Pixel memory for new bitmaps is charged to a budget
 * before it is allocated. The first error message is kept in m_error, and LoadBitmap turns it into
 * a failure and clears it at the end.
 */
#include "Engine/Velmora2Mobile/Skin/MobileSkinBitmapBank.h"

#include <string>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraMobileStyleServer.h"
#include "Engine/Core/BaseStrTools.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Velmora2Mobile/Skin/SkinText.h"

namespace {

constexpr SRGB16Color kOpaqueBlack16{0, 0, 0, 255};

SRect WholeOf(IVelmoraImage* image) { return SRect{0, 0, image->GetWidth(), image->GetHeight()}; }

bool IsStoreTrue(IVelmoraXMLTag* element) { return SkinTextIs(element->GetParameter(u"store", -1).get(), u"true"); }

}  // namespace

// Accepts relative names such as "skin/a.png" and refuses empty ones, "/a", "a//b", "a/", "../a",
// "./a", and names with a backslash, a colon or a zero character inside the counted length.
bool IsPlainPictureName(IUString* name) {
  if (!name || name->m_iLength <= 0) return false;
  const char16_t* t = name->m_pText;
  const int n = name->m_iLength;
  int start = 0;
  // Runs one step past the end so that the last segment is checked too: "a/b" closes its segments
  // at i = 1 and i = 3.
  for (int i = 0; i <= n; ++i) {
    if (i < n) {
      const char16_t c = t[i];
      if (c == 0 || c == u'\\' || c == u':') return false;
      if (c != u'/') continue;
    }
    // A segment [start, i).
    const int len = i - start;
    if (len == 0) return false;  // leading "/", "//" or a trailing "/"
    if (len == 1 && t[start] == u'.') return false;
    if (len == 2 && t[start] == u'.' && t[start + 1] == u'.') return false;
    start = i + 1;
  }
  return true;
}

CMobileSkinBitmapBank::CMobileSkinBitmapBank()
    : m_bitmaps(VelmoraCreate), m_decoder(VelmoraCreate), m_canvas(VelmoraCreate), m_url(VelmoraCreate) {
  if (m_bitmaps) {
    Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
    m_bitmaps->SetKeyComparator(comparator.get());
  }
  // The file system is the default source until SetPath supplies another.
  VFileSystem fs(VelmoraCreate);
  if (fs) m_files = static_cast<IFolderSourceStream*>(fs.get());
}

// Keeps the first message, since later ones are often only consequences of it.
void CMobileSkinBitmapBank::SetErrorOnce(const VUString& message) {
  if (m_error.Length() == 0) m_error = message;
}

int CMobileSkinBitmapBank::SetColorBank(IVelmoraMobileSkinColorBank* colours) {
  CAutoLock lock(m_mutex);
  m_colours = colours;
  return 0;
}

// The folder and the image bank are replaced even by null, while null files leave the current
// source in place.
int CMobileSkinBitmapBank::SetPath(IUString* folder, IFolderSourceStream* files, ISmartBank* imageBank) {
  m_imageBank = imageBank;
  m_folder = folder;
  if (files) m_files = files;
  return 0;
}

int CMobileSkinBitmapBank::SetScale(fixpoint<8> scale) {
  CAutoLock lock(m_mutex);
  m_scale = scale;
  return 0;
}

int CMobileSkinBitmapBank::AddBitmap(IUString* name, IVelmoraDIB* bitmap) {
  CAutoLock lock(m_mutex);
  if (!m_bitmaps || !name) return -1;
  // A name can be defined only once; replacing a bitmap goes through SetBitmap.
  if (m_bitmaps->FindBody(VelmoraToObject(name))) {
    SetErrorOnce(SkinMessage("BitmapAlreadyDefined", u"Bitmap is already defined", u"< ", name, u">"));
    return -1;
  }
  return m_bitmaps->AddRecord(VelmoraToObject(name), bitmap ? VelmoraToObject(bitmap) : nullptr);
}

int CMobileSkinBitmapBank::RemoveBitmap(IUString* name) {
  CAutoLock lock(m_mutex);
  if (!m_bitmaps || !name) return -1;
  return m_bitmaps->DeleteRecord(VelmoraToObject(name));
}

// Removes first because AddBitmap refuses a name in use; a name that wasn't there is no error.
// Both calls take the lock again, so m_mutex has to be recursive.
int CMobileSkinBitmapBank::SetBitmap(IUString* name, IVelmoraDIB* bitmap) {
  CAutoLock lock(m_mutex);
  RemoveBitmap(name);
  return AddBitmap(name, bitmap);
}

int CMobileSkinBitmapBank::Clean() {
  CAutoLock lock(m_mutex);
  // Only here does the budget come back. Removing a bitmap or going back to a mark leaves m_taken
  // unchanged.
  m_taken = 0;
  return m_bitmaps ? m_bitmaps->Clean() : -1;
}

void CMobileSkinBitmapBank::SetPictureBudget(int64_t bytes) {
  CAutoLock lock(m_mutex);
  m_budget = bytes;
}

bool CMobileSkinBitmapBank::TakeBudget(IUString* name, int width, int height) {
  // Counts 4 bytes a pixel, with negative sizes as 0. Widening comes before multiplying because
  // 40000 x 40000 already makes 6400000000 bytes, too many for 32 bits.
  const int64_t bytes = int64_t(width < 0 ? 0 : width) * (height < 0 ? 0 : height) * 4;
  // Compares with what is left: with a budget of 1000 and 600 taken, a 10x10 picture (400 bytes)
  // still fits and anything larger is refused and logged. A refusal takes nothing.
  if (bytes <= m_budget - m_taken) {
    m_taken += bytes;
    return true;
  }
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) {
    const std::string budget = std::to_string(m_budget) + " bytes: ";
    const std::string size = " (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    log->AddLogString((UStr(u"Skin: picture refused, past the skin's picture budget of ") +
                       UStrFromUtf8(budget.c_str()) + name + UStrFromUtf8(size.c_str()))
                          .get());
  }
  return false;
}

int CMobileSkinBitmapBank::CreateMark() { return m_bitmaps ? m_bitmaps->CreateMark() : -1; }

int CMobileSkinBitmapBank::BackToMark(int mark) { return m_bitmaps ? m_bitmaps->BackToMark(mark) : -1; }

// Lists the names, not the bitmaps.
VVelmoraEnumerator CMobileSkinBitmapBank::GetBitmaps() {
  CAutoLock lock(m_mutex);
  return m_bitmaps ? m_bitmaps->EnumerateKeys(false) : VVelmoraEnumerator();
}

// Charges the budget before Init, so an oversized bitmap is refused before its memory is
// requested. The name serves only the log line.
VVelmoraDIB CMobileSkinBitmapBank::NewBitmap(IUString* name, int width, int height) {
  if (!TakeBudget(name, width, height)) return nullptr;
  VVelmoraDIB bitmap(VelmoraCreate);
  if (!bitmap || bitmap->Init(width, height, 1, nullptr, 0) < 0) return nullptr;
  return bitmap;
}

// Gives an effect its own pixels to change, so the source keeps its look under its own name.
VVelmoraDIB CMobileSkinBitmapBank::CopyOf(IUString* name, IVelmoraDIB* source) {
  if (!source || !m_canvas) return nullptr;
  VVelmoraDIB copy = NewBitmap(name, source->GetWidth(), source->GetHeight());
  if (!copy) return nullptr;
  m_canvas->InitDIB(copy.get());
  const int r = m_canvas->BlitImage(SPoint{0, 0}, source);
  // The canvas is shared by all operations, so each one detaches its target when done, whether or
  // not the drawing succeeded.
  m_canvas->InitDIB(nullptr);
  return r < 0 ? VVelmoraDIB() : copy;
}

VVelmoraDIB CMobileSkinBitmapBank::LoadPicture(IUString* name, int mode) {
  // Only a plain relative name is ever joined to the folder and opened.
  if (!IsPlainPictureName(name) || !m_folder || !m_url || !m_files || !m_decoder || !m_canvas) return nullptr;
  if (m_url->LoadFromString(m_folder.get()) < 0 || m_url->AddName(name) < 0) return nullptr;
  VUString url = m_url->SaveToString();
  if (!url) return nullptr;
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> stream = m_files->CreateReader(url.get(), 0);
  if (!stream) return nullptr;
  VVelmoraImage image = m_decoder->LoadVelmoraImage(stream.get());
  // The size is known before decoding, so a picture past the budget is turned away without its
  // pixels being unpacked.
  if (!image || !TakeBudget(name, image->GetWidth(), image->GetHeight())) return nullptr;
  VVelmoraDIB decoded = m_decoder->Decode(image.get());
  if (!decoded) return nullptr;
  if (mode == eStyleScaleNone) return decoded;
  // The rounded mode adjusts the skin's scale first; the remaining modes use it as it is.
  const fixpoint<8> s = mode == eStyleScaleRounded ? BaseArrange2Round(m_scale) : m_scale;
  // Raw 256 is 1.0, so there is nothing to resize. Any other scale makes a second bitmap, which is
  // charged on top of the decoded one.
  if (s.raw == 256) return decoded;
  const SSize size = BaseMulSize(SSize{decoded->GetWidth(), decoded->GetHeight()}, s);
  VVelmoraDIB scaled = NewBitmap(name, size.width, size.height);
  if (!scaled) return nullptr;
  m_canvas->InitDIB(scaled.get());
  const int r = m_canvas->ScaleImage(m_canvas->GetCropRect(), decoded.get(), 0, nullptr);
  m_canvas->InitDIB(nullptr);
  return r < 0 ? VVelmoraDIB() : scaled;
}

// The mode matters only when a picture is read from a file. The result is then kept under its
// name, and later requests get that same bitmap whatever mode they ask for.
VVelmoraDIB CMobileSkinBitmapBank::GetBitmap(IUString* name, VUString* error, int mode) {
  CAutoLock lock(m_mutex);
  if (name && m_bitmaps) {
    VVelmoraObject found = m_bitmaps->FindBody(VelmoraToObject(name));
    if (found) return VVelmoraDIB(VelmoraFromObject<IVelmoraDIB>(found.get()));
  }
  if (m_imageBank) {
    // A caller's image bank answers alone: a name it lacks is noted there, never read.
    if (!name) return nullptr;
    VVelmoraObject found = m_imageBank->FindBody(VelmoraToObject(name));
    if (found) return VVelmoraDIB(VelmoraFromObject<IVelmoraDIB>(found.get()));
    m_imageBank->AddRecord(VelmoraToObject(name), nullptr);
    return nullptr;
  }
  VVelmoraDIB result = LoadPicture(name, mode);
  // A picture that can't be entered in the bank counts as not loaded.
  if (result && AddBitmap(name, result.get()) < 0) result = nullptr;
  if (!result) SetErrorOnce(SkinMessage("BitmapNotDefined", u"Bitmap isn't defined", u"< ", name, u">"));
  if (error) *error = m_error;
  return result;
}

// Relies on m_colours being set, which LoadBitmap checks before any element is handled.
SRGB16Color CMobileSkinBitmapBank::ColourOf(IUString* text) {
  VUString message;
  const SRGB16Color c = m_colours->GetColor(text, &message);
  SetErrorOnce(message);
  return c;
}

int CMobileSkinBitmapBank::PercentOf(IUString* text) {
  VUString message;
  const int v = m_colours->GetPercent(text, &message);
  SetErrorOnce(message);
  return v;
}

SRGBColor CMobileSkinBitmapBank::To8Bit(SRGB16Color c) {
  // The 16-bit channels can lie outside the byte range, and a plain cast would wrap: 300 becomes
  // 255 here instead of 44, and -5 becomes 0.
  auto clamp = [](int16_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  return SRGBColor{clamp(c.b), clamp(c.g), clamp(c.r), clamp(c.a)};
}

// Lets one effect element serve many bitmaps: the element itself and each child give a record if
// they have both a name and a base. All sources are fetched before the effect runs, so a record
// can't use as its base a name that the same element is about to define.
std::vector<CMobileSkinBitmapBank::SRecord> CMobileSkinBitmapBank::CollectRecords(IVelmoraXMLTag* element,
                                                                                  VUString* error) {
  std::vector<SRecord> records;
  auto add = [&](IVelmoraXMLTag* e, bool withStore) {
    VUString name = e->GetParameter(u"name", -1);
    VUString base = e->GetParameter(u"base", -1);
    if (!name || !base) return;
    // The element's own store flag reaches the handlers as an argument, so only children read
    // theirs here.
    const bool store = withStore && IsStoreTrue(e);
    VVelmoraDIB bitmap = GetBitmap(base.get(), error, e->GetInt(u"scale2", 0));
    if (bitmap) records.push_back(SRecord{name, bitmap, store});
  };
  add(element, false);
  VVelmoraTypedEnumerator<VVelmoraXMLTag> children = element->TEnumerateTags();
  while (children && children->Next()) add(children->GetCurrent(), true);
  return records;
}

// The result of AddBitmap is dropped, but a duplicate name leaves its message in m_error, and that
// makes LoadBitmap fail. Both banks receive the same bitmap object.
void CMobileSkinBitmapBank::StoreResult(const SRecord& record, IVelmoraDIB* bitmap,
                                        IVelmoraMobileSkinBitmapBank* second, bool store) {
  AddBitmap(record.name.get(), bitmap);
  if (second && store) second->AddBitmap(record.name.get(), bitmap);
}

int CMobileSkinBitmapBank::LoadImage(IVelmoraXMLTag* element, VUString* error, IVelmoraMobileSkinBitmapBank* second,
                                     bool store) {
  int result = 0;
  VUString name = element->GetParameter(u"name", -1);
  VUString image = element->GetParameter(u"image", -1);
  const VUString undefined = SkinTranslate("UndefinedParameter", u"Undefined parameter:");
  // Both attributes are checked before returning; if both are missing, the message names "name",
  // as the first one is kept.
  if (!name) {
    SetErrorOnce(undefined + u"name");
    result = -1;
  }
  if (!image) {
    SetErrorOnce(undefined + u"image");
    result = -1;
  }
  if (result < 0) return result;
  // A picture read from a file also stays in the bank under its file name, so several elements can
  // crop parts from one sheet that is read once.
  VVelmoraDIB bitmap = GetBitmap(image.get(), error, element->GetInt(u"scale2", 0));
  if (!bitmap) return -1;
  VUString crop = element->GetParameter(u"crop", -1);
  if (crop) {
    SRect r;
    // An unreadable rectangle doesn't stop the element: the text goes to the caller and the whole
    // bitmap is stored.
    if (BaseLoadRect(crop->m_pText, &r, true) < 0) {
      if (error) *error = UStr(u"Unknown TL: ") + crop.get();
    } else {
      // The rectangle is written in unscaled units and has to follow the picture's scaling.
      r = BaseMulRect(r, m_scale);
      VVelmoraDIB part = NewBitmap(name.get(), r.Width(), r.Height());
      if (!part || !m_canvas) return -1;
      m_canvas->InitDIB(part.get());
      m_canvas->BlitImagePart(SPoint{0, 0}, r, bitmap.get(), 0);
      m_canvas->InitDIB(nullptr);
      // Only the new name gets the part; the full bitmap keeps its own entry.
      bitmap = part;
    }
  }
  result = AddBitmap(name.get(), bitmap.get());
  if (second && store) second->AddBitmap(name.get(), bitmap.get());
  return result;
}

// Handles one element under the lock. A failing record doesn't end the loop, so the others are
// still stored even when the call returns -1. A tag that matches no branch gives 0 unless a
// message is waiting.
int CMobileSkinBitmapBank::LoadBitmap(IVelmoraXMLTag* element, VUString* error, IVelmoraMobileSkinBitmapBank* second,
                                      bool store) {
  CAutoLock lock(m_mutex);
  int result = 0;
  VUString tag = element ? element->GetName() : VUString();
  if (!element || !m_colours) {
    result = -1;
  } else if (SkinTextIs(tag.get(), u"image")) {
    result = LoadImage(element, error, second, store);
  } else if (SkinTextIs(tag.get(), u"alphamask")) {
    VUString maskText = element->GetParameter(u"mask", -1);
    const SRGBColor mask = To8Bit(maskText ? ColourOf(maskText.get()) : kOpaqueBlack16);
    for (const SRecord& rec : CollectRecords(element, error)) {
      VVelmoraDIB copy = CopyOf(rec.name.get(), rec.bitmap.get());
      if (!copy) continue;
      m_canvas->InitDIB(copy.get());
      m_canvas->AlphaMask(WholeOf(copy.get()), mask);
      m_canvas->InitDIB(nullptr);
      StoreResult(rec, copy.get(), second, store);
    }
  } else if (SkinTextIs(tag.get(), u"alphabrightness")) {
    VUString t = element->GetParameter(u"transparent", -1);
    VUString v = element->GetParameter(u"visible", -1);
    // Without attributes the range is the full 0 to 255.
    const int transparent = t ? PercentOf(t.get()) : 0;
    const int visible = v ? PercentOf(v.get()) : 255;
    for (const SRecord& rec : CollectRecords(element, error)) {
      VVelmoraDIB copy = CopyOf(rec.name.get(), rec.bitmap.get());
      if (!copy) continue;
      m_canvas->InitDIB(copy.get());
      m_canvas->AlphaBrightness(WholeOf(copy.get()), transparent, visible);
      m_canvas->InitDIB(nullptr);
      StoreResult(rec, copy.get(), second, store || rec.store);
    }
  } else if (SkinTextIs(tag.get(), u"replacecolor")) {
    VUString oldText = element->GetParameter(u"old", -1);
    VUString newText = element->GetParameter(u"new", -1);
    if (!oldText) {
      SetErrorOnce(SkinTranslate("UndefinedParameter", u"Undefined parameter:") + u"old");
      result = -1;
    }
    const SRGB16Color old16 = oldText ? ColourOf(oldText.get()) : SRGB16Color{};
    const SRGBColor from = To8Bit(old16);
    // Without "new" both colours are equal, so the record ends up as a plain copy under its new
    // name.
    const SRGBColor to = newText ? To8Bit(ColourOf(newText.get())) : from;
    for (const SRecord& rec : CollectRecords(element, error)) {
      VVelmoraDIB copy = CopyOf(rec.name.get(), rec.bitmap.get());
      if (!copy) continue;
      m_canvas->InitDIB(copy.get());
      m_canvas->ReplaceColor(WholeOf(copy.get()), from, to);
      m_canvas->InitDIB(nullptr);
      StoreResult(rec, copy.get(), second, store || rec.store);
    }
  } else if (SkinTextIs(tag.get(), u"changehue")) {
    VUString colourText = element->GetParameter(u"color", -1);
    VUString whiteText = element->GetParameter(u"colorWhite", -1);
    VUString minText = element->GetParameter(u"min", -1);
    VUString maxText = element->GetParameter(u"max", -1);
    if (!colourText) {
      SetErrorOnce(SkinTranslate("UndefinedParameter", u"Undefined parameter:") + u"color");
      result = -1;
    }
    const SRGB16Color colour = colourText ? ColourOf(colourText.get()) : SRGB16Color{};
    // Without "colorWhite" the main colour serves for both.
    const SRGB16Color white = whiteText ? ColourOf(whiteText.get()) : colour;
    const int lo = minText ? PercentOf(minText.get()) : 128;
    const int hi = maxText ? PercentOf(maxText.get()) : 255;
    // Without clone no budget is taken and both names share one object, so two children with the
    // same base recolour it twice in turn.
    const bool clone = SkinTextIs(element->GetParameter(u"clone", -1).get(), u"true");
    for (const SRecord& rec : CollectRecords(element, error)) {
      // Without clone the source bitmap itself changes (also under its own name).
      VVelmoraDIB target = clone ? CopyOf(rec.name.get(), rec.bitmap.get()) : rec.bitmap;
      if (!target) continue;
      m_canvas->InitDIB(target.get());
      m_canvas->ChangeHue(m_canvas->GetCropRect(), colour, white, lo, hi);
      m_canvas->InitDIB(nullptr);
      StoreResult(rec, target.get(), second, store || rec.store);
    }
  }
  // Helpers such as ColourOf and StoreResult report trouble only through m_error, so a waiting
  // message overrides a result of 0.
  if (m_error.Length() > 0) result = -1;
  if (result < 0 && error) {
    *error = m_error.Length() > 0 ? m_error : SkinTranslate("ColorsLoadingFailure", u"Colors loading failed");
  }
  // Must be cleared after the copy to the caller, or the next element would fail with this one's
  // message.
  m_error = nullptr;
  return result;
}
