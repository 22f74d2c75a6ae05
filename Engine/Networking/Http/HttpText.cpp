/*
 * Builds the bytes that HTTP messages put on the wire. WriteMessageHead joins a first line,
 * converted by ToWire, with the fields the header object prints, and sends them with the closing
 * empty line in one write. Nothing is kept between calls.
 */
#include "Engine/Networking/Http/HttpText.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "Engine/Core/InetURL.h"

namespace velmora::http {

std::string ToWire(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      out.push_back(char(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins the pair and steps past its second half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[++i]) - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a surrogate without its partner
    }
    if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    }
    out.push_back(char(0x80 | (c & 0x3F)));
  }
  return out;
}

int WriteMessageHead(IVelmoraDestStream* stream, std::u16string_view firstLine, IHttpHeader* header) {
  if (HasLineBreakOrNul(firstLine)) return kHttpBadArgument;
  std::string wire = ToWire(firstLine) + "\r\n";
  if (header) {
    // The header's own text, checked for line breaks by its Write.
    Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> fields(VelmoraCreate);
    if (!fields) return kHttpFailed;
    const int r = header->Write(fields);
    if (r < 0) return r;
    // An empty header adds nothing, so the empty line still follows the first line directly.
    if (fields->GetSize() > 0) wire.append(static_cast<const char*>(fields->GetPointer()), size_t(fields->GetSize()));
  }
  wire += "\r\n";
  return stream->WriteData(wire.data(), int(wire.size()));
}

int SecondsFromEnvironment(const char* variable) {
  const char* text = std::getenv(variable);
  if (!text) return 0;
  int seconds = 0;
  const char* end = text + std::strlen(text);
  // The number must fill the whole text: "30" gives 30, while "30s" stops before the end and gives
  // 0. An empty or overflowing value leaves seconds at 0.
  if (std::from_chars(text, end, seconds).ptr != end || seconds <= 0 || seconds > 3600) return 0;
  return seconds;
}

}  // namespace velmora::http
