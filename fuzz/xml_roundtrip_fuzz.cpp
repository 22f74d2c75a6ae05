// Element trees made from fuzz input survive a save and a load exactly: attribute values
// and element texts of any units (white space, separators, references' characters,
// characters outside the Basic Multilingual Plane at any offset) come back unit for
// unit, through a data buffer and the real stream-to-text decoder, in UTF-8 and UTF-16.
//
// Input: the first byte picks the code page, the format and how the rest becomes text
// (bytes widened one by one, with 0xFD standing for U+1F4FA and 0xFC for U+2028, or
// little-endian 16-bit units); the text splits into fields at 0xFF / U+FFFF. The first
// fields become attribute values of the root, the others texts of child elements.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/Core/VelmoraDataBuffer.h"
#include "fuzz/support/FuzzServices.h"

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

VUString Text(const std::u16string& s) { return CStringOperator::UFromBuffer(s.data(), int(s.size())); }

std::u16string Units(const VUString& s) { return s ? std::u16string(s->m_pText, size_t(s->m_iLength)) : u""; }

std::vector<std::u16string> Fields(const uint8_t* data, size_t size, bool wide) {
  std::u16string text;
  if (wide) {
    for (size_t i = 1; i + 1 < size; i += 2) text.push_back(char16_t(data[i] | data[i + 1] << 8));
  } else {
    for (size_t i = 1; i < size; ++i) {
      if (data[i] == 0xFD) text += u"\U0001F4FA";
      else if (data[i] == 0xFC) text.push_back(u'\u2028');
      else if (data[i] == 0xFF) text.push_back(u'\uFFFF');
      else text.push_back(char16_t(data[i]));
    }
  }
  // Units a document cannot carry: the writer drops 0, and a lone surrogate has no
  // UTF-8 form; both are out of this target's scope.
  std::u16string clean;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == 0) continue;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      clean.push_back(c);
      clean.push_back(text[++i]);
      continue;
    }
    clean.push_back(c >= 0xD800 && c <= 0xDFFF ? u'?' : c);
  }
  std::vector<std::u16string> fields(1);
  for (char16_t c : clean) {
    if (c == 0xFFFF) fields.emplace_back();
    else fields.back().push_back(c);
  }
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  EnsureFuzzServices();
  const int codePage = (data[0] & 1) ? 1200 : 65001;
  const EVelmoraXMLFormat format = (data[0] & 2) ? kXMLFormatNoWrap : kXMLFormatEscaped;
  const std::vector<std::u16string> fields = Fields(data, size, data[0] & 4);
  const size_t attributes = fields.size() < 2 ? fields.size() : (fields.size() + 1) / 2;

  VVelmoraXMLTag root(VelmoraCreate);
  if (!root) __builtin_trap();
  root->SetName(Text(u"r"));
  for (size_t i = 0; i < attributes; ++i)
    root->SetParameter(Text(u"a" + std::u16string(1, char16_t(u'0' + i % 10)) + std::u16string(i / 10, u'x')),
                       Text(fields[i]));
  for (size_t i = attributes; i < fields.size(); ++i) {
    VVelmoraXMLTag child(VelmoraCreate);
    child->SetName(Text(u"c"));
    if (!fields[i].empty()) child->SetText(Text(fields[i]));
    root->Add(child.Object());
  }

  VDataBuffer saved(VelmoraCreate);
  saved->Init(0);
  if (root->Save(VelmoraFromObject<IVelmoraDestStream>(saved.Object()->QueryInterfaceID(GID_IVelmoraDestStream)),
                 codePage, format) != 0)
    __builtin_trap();
  VDataBuffer input(VelmoraCreate);
  input->InitFromBuffer(saved->GetPointer(), saved->GetSize());
  VVelmoraXMLTag back(VelmoraCreate);
  if (back->Load(VelmoraFromObject<IVelmoraSourceStream>(input.Object()->QueryInterfaceID(GID_IVelmoraSourceStream)),
                 nullptr) != 0)
    __builtin_trap();

  auto names = back->TGetParameterList();
  if (!names || names->Count() != int(attributes)) __builtin_trap();
  for (size_t i = 0; i < attributes; ++i)
    if (Units(back->GetParameter(names->TGetIndexed(int(i)).get())) != fields[i]) __builtin_trap();
  size_t i = attributes;
  auto children = back->TEnumerateTags();
  while (children->Next()) {
    if (i >= fields.size()) __builtin_trap();
    VVelmoraXMLTag child = children->TGetCurrent();
    if (Units(child->GetText()) != fields[i]) __builtin_trap();
    ++i;
  }
  if (i != fields.size()) __builtin_trap();
  return 0;
}
