/*
 * Loads translation tables from streams and looks texts up by 8-bit key. LoadTableFromStream
 * builds the base table first and then the table laid over it; both go through LoadTable, which
 * buffers the bytes and offers them to one table loader after another until one accepts. A loader
 * decodes and parses the bytes and answers with a key and a text enumerator that advance together.
 * Finished tables are published by replacing m_table under the lock, while parsing and searching
 * run outside it.
 */
#include "Engine/Plugins/Internationalizer/Internationalizer.h"

#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/Internationalizer/TranslationTableText.h"

namespace {

constexpr int kFailed = -1;
typedef VSmartTBank<VString, VUString> VTable;
typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

// The comparator is set while the bank is still empty, so no record is placed under a different
// ordering. Null when the bank or the comparator cannot be created.
VTable NewTable() {
  VTable t;
  if (!t) return nullptr;
  CAnsiStringComparator* c = VelmoraNew<CAnsiStringComparator>();
  if (!c) return nullptr;
  VVelmoraComparator hold(c);
  t->SetKeyComparator(hold.get());
  return t;
}

// Null in gives null out, as does an object without the stream interface; ReadText turns a null
// source into a refusal.
IVelmoraSourceStream* AsSource(IVelmoraObject* o) {
  IVelmoraObject* s = o ? o->QueryInterfaceID(GID_IVelmoraSourceStream) : nullptr;
  return s ? VelmoraFromObject<IVelmoraSourceStream>(s) : nullptr;
}

// The whole source as 16-bit text: byte-order marks recognised, otherwise strict UTF-8
// (code page 0). False when the bytes do not decode.
bool ReadText(IVelmoraSourceStream* source, VUString& text) {
  Var<IVelmoraStreamToString, CVIDTemplate<GID_IVelmoraStreamToString>> converter(VelmoraCreate);
  if (!source || !converter) return false;
  auto user = Var<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>>::Query(converter.Object());
  if (!user || user->SetSourceStream(source) < 0) return false;
  converter->SetDefaultCodePage(0);
  text = converter->GetUString(-1);
  if (text) return true;
  // No text: an empty source (or one holding only a byte-order mark) is an empty table;
  // bytes that do not decode are refused.
  auto seek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>::Query(VelmoraToObject(source));
  int64_t size = seek ? seek->GetBinDuration() : -1;
  // GetUString also gives nothing for an empty source, so the size decides: 0 bytes, or up to 4 (a
  // UTF-8 mark takes 3) with a code page recognised, count as empty text. Without the seek
  // interface the size is -1 and the source is refused.
  if (!(size == 0 || (size > 0 && size <= 4 && converter->GetCodePage() >= 0))) return false;
  text = CStringOperator::UEmpty();
  return true;
}

// Hands the pairs out as two enumerators in step.
int HandOut(const velmora::TranslationPairs& pairs, VVelmoraTypedEnumerator<VString>* keys,
            VVelmoraTypedEnumerator<VUString>* texts) {
  VSmartTArray<VString> k;
  VSmartTArray<VUString> t;
  // Both arrays are complete before either output is written, so a failure halfway leaves nothing
  // half handed out.
  if (!k || !t) return kFailed;
  for (const auto& p : pairs) {
    VString key = CStringOperator::UConvertBuffer(p.first.data(), 0, int(p.first.size()));
    VUString text = CStringOperator::UFromBuffer(p.second.data(), int(p.second.size()));
    // A pair is added whole or not at all; item n of one list must belong to item n of the other.
    if (!key || !text) return kFailed;
    k->Add(key.Object());
    t->Add(text.Object());
  }
  if (keys) *keys = k->TEnumerate(true);
  if (texts) *texts = t->TEnumerate(true);
  return 0;
}

// Clears both outputs, so a caller that looks only at the enumerators also sees the refusal.
int Refuse(VVelmoraTypedEnumerator<VString>* keys, VVelmoraTypedEnumerator<VUString>* texts) {
  if (keys) *keys = nullptr;
  if (texts) *texts = nullptr;
  return kFailed;
}

// One table from a stream, over an optional base: the first loader that accepts the
// bytes decides; the base fills in every key the new table lacks.
VTable LoadTable(IVelmoraSourceStream* stream, ISmartTBank<VString, VUString>* base) {
  if (!stream) return nullptr;
  VTable result = NewTable();
  VDataBuffer buffer(VelmoraCreate);
  // The stream is read once into a buffer, so each loader can be given the same bytes from the
  // start.
  if (!result || !buffer || buffer->InitFromStream(stream) < 0) return nullptr;
  bool loaded = false;
  for (int i = 0;; ++i) {
    // The index counts through the modules registered for this interface; the first one that
    // cannot be created ends the search.
    VVelmoraInternationalizationTableLoader loader(VelmoraCreate, i);
    if (!loader) break;
    // A loader that refused has already moved the read position, so the next one needs the rewind.
    buffer->SetBinPosition(0);
    VVelmoraTypedEnumerator<VString> keys;
    VVelmoraTypedEnumerator<VUString> texts;
    if (loader->LoadTable(AsSource(buffer.Object()), base, &keys, &texts) < 0 || !keys || !texts) continue;
    keys->Reset();
    texts->Reset();
    while (keys->Next() && texts->Next()) result->AddRecord(keys->GetCurrent(), texts->GetCurrent());
    // Reached for a table without entries too: empty enumerators are not null, so an empty file is
    // a valid table.
    loaded = true;
    break;
  }
  if (!loaded) return nullptr;
  if (base) {
    auto k = base->TEnumerateKeys(true);
    while (k->Next()) {
      IString* key = k->GetCurrent();
      // Only missing keys are taken from the base. With OK and Cancel in the base and only Cancel
      // in the new table, the result has the base's OK and the new Cancel.
      if (!result->FindBody(VelmoraToObject(key))) result->AddRecord(VelmoraToObject(key), base->FindBody(VelmoraToObject(key)).get());
    }
  }
  return result;
}

}  // namespace

int CAnsiStringComparator::Compare(PVelmoraObject a, PVelmoraObject b) {
  // Null or non-string objects compare as equal to everything, so only real strings should be used
  // as keys.
  if (!a || !b) return 0;
  IVelmoraObject* sa = a->QueryInterfaceID(GID_IString);
  IVelmoraObject* sb = b->QueryInterfaceID(GID_IString);
  if (!sa || !sb) return 0;
  IString* x = VelmoraFromObject<IString>(sa);
  IString* y = VelmoraFromObject<IString>(sb);
  int n = x->m_iLength < y->m_iLength ? x->m_iLength : y->m_iLength;
  for (int i = 0; i < n; ++i) {
    // The signed cast fixes the order whatever the platform's plain char is: byte 0xE4 counts as
    // -28 and sorts before 'A' (65).
    signed char cx = static_cast<signed char>(x->m_pText[i]), cy = static_cast<signed char>(y->m_pText[i]);
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  // Reached when the shorter string is a prefix of the other: "Ab" against "Abc" gives -1.
  return x->m_iLength == y->m_iLength ? 0 : (x->m_iLength < y->m_iLength ? -1 : 1);
}

VSmartTBank<VString, VUString> CInternationalizer::Current() {
  CAutoLock lock(m_mutex);
  return m_table;
}

int CInternationalizer::LoadTableFromStream(IUString*, IVelmoraSourceStream* table, IVelmoraSourceStream* base) {
  // With a null or refused base this is null, and the step below then clears the table used so
  // far.
  VTable baseTable = LoadTable(base, nullptr);
  {
    CAutoLock lock(m_mutex);
    m_table = baseTable;
  }
  // Runs without the lock, so lookups go on against the base meanwhile. It builds on the local
  // reference, since another thread may replace m_table in between.
  VTable over = LoadTable(table, baseTable ? baseTable.View() : nullptr);
  CAutoLock lock(m_mutex);
  if (over) m_table = over;
  // Success means that a table is in place: a base that loaded is enough even when the table over
  // it was refused.
  return m_table ? 0 : kFailed;
}

// Drops only the translator's reference; a lookup in progress keeps the table alive through its
// own.
int CInternationalizer::UnloadTable(IUString*) {
  CAutoLock lock(m_mutex);
  m_table = nullptr;
  return 0;
}

VUString CInternationalizer::GetString(IUString*, const char* key) {
  VTable table = Current();  // our own reference: a reload cannot free it under us
  if (table && key) {
    VString k = CStringOperator::FromBuffer(key, -1);
    if (k) {
      VUString text = table->TFindBody(k.get());
      if (text) return text;
    }
  }
  // Without a table or an entry the key itself is the answer, so untranslated texts still show
  // something; a null key gives the text of "".
  return CStringOperator::ConvertBuffer(key ? key : "", 0, -1);
}

int CTTBInternationalizationTableLoader::LoadTable(IVelmoraSourceStream* source, ISmartTBank<VString, VUString>*,
                                                   VVelmoraTypedEnumerator<VString>* keys,
                                                   VVelmoraTypedEnumerator<VUString>* texts) {
  CAutoLock lock(m_mutex);
  VUString text;
  velmora::TranslationPairs pairs;
  // The base is not needed here, since the file carries its own keys.
  if (!ReadText(source, text) || !velmora::ParseTextTable(text->m_pText, text->m_iLength, pairs))
    return Refuse(keys, texts);
  if (HandOut(pairs, keys, texts) < 0) return Refuse(keys, texts);
  return 0;
}

int CSTBInternationalizationTableLoader::LoadTable(IVelmoraSourceStream* source, ISmartTBank<VString, VUString>* base,
                                                   VVelmoraTypedEnumerator<VString>* keys,
                                                   VVelmoraTypedEnumerator<VUString>* texts) {
  CAutoLock lock(m_mutex);
  VUString text;
  velmora::TranslationPairs pairs;
  // Entries of this format hold no keys, only texts to translate, so it is refused without a base.
  // A base table itself is loaded with a null base and can therefore never come from this loader.
  if (!base || !ReadText(source, text) || !velmora::ParseStringTable(text->m_pText, text->m_iLength, pairs))
    return Refuse(keys, texts);
  // Sources (8-bit) -> translations, then every base key whose base text is a source.
  VTable translations = NewTable();
  if (!translations) return Refuse(keys, texts);
  for (const auto& p : pairs) {
    VString source8 = CStringOperator::UConvertBuffer(p.first.data(), 0, int(p.first.size()));
    VUString translation = CStringOperator::UFromBuffer(p.second.data(), int(p.second.size()));
    if (!source8 || !translation) return Refuse(keys, texts);
    translations->AddRecord(source8.Object(), translation.Object());
  }
  VSmartTArray<VString> k;
  VSmartTArray<VUString> t;
  if (!k || !t) return Refuse(keys, texts);
  // Turns source texts back into keys: if the base maps both IDOK and IDYES to "OK" and the file
  // has "OK|Gut", both keys are handed out with "Gut". Base keys without a translation are skipped
  // here, and the module's LoadTable fills them in from the base.
  auto baseKeys = base->TEnumerateKeys(true);
  while (baseKeys->Next()) {
    IString* key = baseKeys->GetCurrent();
    VUString baseText = base->TFindBody(key);
    if (!baseText) continue;
    // Narrowed by the same call as the sources above; the search compares bytes, so both sides
    // must be converted alike.
    VString baseText8 = CStringOperator::UConvertBuffer(baseText->m_pText, 0, baseText->m_iLength);
    if (!baseText8) continue;
    VUString translation = translations->TFindBody(baseText8.get());
    if (!translation) continue;
    k->Add(VelmoraToObject(key));
    t->Add(translation.Object());
  }
  if (keys) *keys = k->TEnumerate(true);
  if (texts) *texts = t->TEnumerate(true);
  return 0;
}

// Both loaders register under the same interface ID, and LoadTable reaches them by index.
void RegisterInternationalizerModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraInternationalizer, CInternationalizer);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraInternationalizationTableLoader, CTTBInternationalizationTableLoader);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraInternationalizationTableLoader, CSTBInternationalizationTableLoader);
}
