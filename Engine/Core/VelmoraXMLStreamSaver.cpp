/*
 * Escapes text and gathers it in the saver's buffer, which is handed to the writer once it holds
 * more than 512 units. The size is tested after a whole string is appended, so the buffer may
 * outgrow that limit within one call.
 */
#include "Engine/Core/VelmoraXMLStreamSaver.h"

namespace velmora {

namespace {

// The reader's references, by the unit they stand for ("#160;" is the space's).
const char16_t* EscapeFor(char16_t c, int& length) {
  switch (c) {
    case u'<': length = 4; return u"&lt;";
    case u'>': length = 4; return u"&gt;";
    case u'"': length = 6; return u"&quot;";
    case u'\'': length = 6; return u"&apos;";
    case u'&': length = 5; return u"&amp;";
    case u' ': length = 6; return u"&#160;";
    case 13: length = 5; return u"&#13;";
    case 10: length = 5; return u"&#10;";
    case 9: length = 4; return u"&#9;";
    case 0x85: length = 6; return u"&#133;";
    case 0x2028: length = 7; return u"&#8232;";
    case 0x2029: length = 7; return u"&#8233;";
    default: return nullptr;
  }
}

inline bool NeedsCare(char16_t c) {
  // Must cover every unit EscapeFor has a case for, and 0: the units it lets through are copied in
  // runs without another look.
  if (c <= u'>')
    return c == u'<' || c == u'>' || c == u'"' || c == u'\'' || c == u'&' || c == u' ' || c == 13 || c == 10 ||
           c == 9 || c == 0;
  return c == 0x85 || c == 0x2028 || c == 0x2029;
}

constexpr size_t kFlushUnits = 512;

}  // namespace

void CVelmoraXMLStreamSaver::PutDirectString(const char16_t* text, int length) {
  if (text && length > 0) buffer_.append(text, size_t(length));
  if (buffer_.size() > kFlushUnits) Flush();
}

void CVelmoraXMLStreamSaver::PutXMLString(const char16_t* text, int length, int& counter) {
  if (!text) return;
  size_t before = buffer_.size();
  bool plainSpace = true;  // a leading space is written as a reference
  int i = 0;
  while (i < length) {
    char16_t c = text[i];
    if (!NeedsCare(c)) {
      int start = i;
      while (i < length && !NeedsCare(text[i])) ++i;
      buffer_.append(text + start, size_t(i - start));
      plainSpace = false;
      continue;
    }
    ++i;
    // Plain spaces and references alternate in a run: "a", three spaces and "b" become "a &#160;
    // b", and counter grows by 10.
    if (c == u' ' && !plainSpace) {
      buffer_.push_back(u' ');
      plainSpace = true;
      continue;
    }
    plainSpace = false;
    int refLength = 0;
    if (const char16_t* ref = EscapeFor(c, refLength)) buffer_.append(ref, size_t(refLength));
    // a 0 unit is dropped
  }
  // Measured before Flush, which empties the buffer.
  counter += int(buffer_.size() - before);
  if (buffer_.size() > kFlushUnits) Flush();
}

void CVelmoraXMLStreamSaver::Flush() {
  if (buffer_.empty()) return;
  // The writer gets a pointer into buffer_, which is cleared next, so it must use or copy the
  // units during the call.
  writer_.AddUBuffer(buffer_.data(), int(buffer_.size()));
  buffer_.clear();
}

}  // namespace velmora
