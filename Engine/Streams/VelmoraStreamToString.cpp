/*
 * Turns a byte stream into UTF-16 text, one unit at a time or as ranges. Every byte comes through
 * ReadBytes, and StepBack gives back those read too far, using the source's own stepping back or a
 * private window of recent bytes. The first text request looks for a byte order mark, which fixes
 * the code page that selects the decoding path. Two pieces of state join the calls: units decoded
 * but not yet handed out wait in m_pending and go out first, and m_ended stops decoding after a
 * broken sequence or zero byte in a multibyte code page.
 */
#include "Engine/Streams/VelmoraStreamToString.h"

#include <cstring>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Common/Utf8Codec.h"
#include "Engine/Core/VelmoraStringConstructor.h"
#include "Engine/Streams/VelmoraTextBOM.h"
#include "Engine/Streams/VelmoraTextCodec.h"

using namespace velmora;

namespace {
constexpr int kWaitMs = 10;
void WaitForData() {
  if (g_pGlobal) g_pGlobal->Sleep(kWaitMs);
}
}  // namespace

CStreamToString::~CStreamToString() {
  m_back.Release();
  m_source.Release();
}

// Attaching and detaching both reset the decoding state, the code page included, so a default code
// page has to be set after the source. Detaching when nothing is attached returns kStreamNotOpen
// and leaves the state alone.
int CStreamToString::SetSourceStream(IVelmoraSourceStream* source) {
  if (!source) {
    if (!m_attached) return kStreamNotOpen;
    m_back.Release();
    m_source.Release();
    m_attached = false;
  } else {
    m_source = source;
    m_back.QueryFrom(VelmoraToObject(source));
    // The source's own stepping back is used only when it reaches at least 8 bytes; otherwise
    // m_back stays null and ReadBytes records what it reads in m_window. The longest step taken
    // here is 4 bytes, in Detect.
    if (m_back && m_back->GetAbsoluteMaxDistance() <= 7) m_back.Release();
    m_attached = true;
  }
  m_window.clear();
  m_cursor = 0;
  m_pending.clear();
  m_ended = false;
  m_detected = false;
  m_codePage = -1;
  return kStreamOK;
}

VUString CStreamToString::GetURLInfo() {
  if (!m_source) return VUString();
  auto info = Var<IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>>::Query(m_source.Object());
  return info ? info->GetURLInfo() : VUString();
}

bool CStreamToString::IsMultibyte() const {
  return m_codePage == kCodePageUTF8 || m_codePage == kCodePageUTF7;
}

// Waits until all n bytes are in or the source fails, so a count below n means that the source
// gave a negative code other than kStreamNotReady. That code is returned only when no byte came;
// after some bytes, the short count is the only sign of it.
int CStreamToString::ReadBytes(unsigned char* dst, int n) {
  if (!m_source || n <= 0) return n == 0 ? 0 : kStreamNotOpen;
  int got = 0;
  // Bytes stepped back over in the private window come first.
  if (!m_back && m_cursor < m_window.size()) {
    size_t k = m_window.size() - m_cursor;
    if (k > size_t(n)) k = size_t(n);
    std::memcpy(dst, m_window.data() + m_cursor, k);
    m_cursor += k;
    got = int(k);
  }
  int last = kStreamOK;
  while (got < n) {
    int k = 0;
    int r = m_source->ReadData(dst + got, n - got, &k);
    if (k > 0) {
      // A source that reports more than it was asked for is cut to the request, which keeps got
      // from passing n.
      if (k > n - got) k = n - got;
      if (!m_back) {
        m_window.insert(m_window.end(), dst + got, dst + got + k);
        m_cursor = m_window.size();
      }
      got += k;
    }
    if (r < 0 && r != kStreamNotReady) {
      last = r;
      break;
    }
    // Success without bytes and kStreamNotReady are treated alike: pause, then ask again.
    if (k <= 0) WaitForData();
  }
  // Keep a bounded history behind the cursor for stepping back.
  if (!m_back && m_cursor > 2 * kKeepBehind) {
    size_t drop = m_cursor - kKeepBehind;
    m_window.erase(m_window.begin(), m_window.begin() + long(drop));
    m_cursor -= drop;
  }
  if (got == 0 && last < 0) return last;
  return got;
}

bool CStreamToString::StepBack(int n) {
  if (n <= 0) return true;
  if (m_back) return m_back->SetPositionBack(n) >= 0;
  // The window cannot go back past the bytes it still keeps; the cursor then stays where it was.
  if (size_t(n) > m_cursor) return false;
  m_cursor -= size_t(n);
  return true;
}

void CStreamToString::Detect() {
  if (!m_attached || m_detected) return;
  // Set before the read, so a failed first read is not tried again and the code page stays as it
  // was.
  m_detected = true;
  unsigned char head[4];
  int got = ReadBytes(head, 4);
  if (got < 0) return;
  const TextBOM* bom = DetectTextBOM(head, size_t(got));
  // Everything after the mark goes back: with 4 bytes read and a 3-byte mark, 1 byte is returned;
  // without a mark, all 4 are.
  StepBack(got - (bom ? bom->length : 0));
  if (bom) m_codePage = bom->codePage;
}

int CStreamToString::GetCodePage() {
  if (!m_attached) return -1;
  Detect();
  return m_codePage;
}

// Fills in the code page only while none is known; a different one is then refused. It does not
// look for a mark itself, so a mark found later replaces the default. Calling GetCodePage first
// settles that.
int CStreamToString::SetDefaultCodePage(int codePage) {
  if (m_codePage == -1) {
    m_codePage = codePage;
    return kStreamOK;
  }
  return m_codePage == codePage ? kStreamOK : kStreamFailed;
}

// Returns 0 at the end, on failure and for a real zero unit alike, so a caller cannot tell them
// apart by the value.
char16_t CStreamToString::GetUChar() {
  if (!m_attached) return 0;
  Detect();
  if (!m_pending.empty()) {
    char16_t c = m_pending.front();
    m_pending.erase(0, 1);
    return c;
  }
  if (m_ended) return 0;
  unsigned char b[4];
  if (m_codePage == kCodePageUTF16LE || m_codePage == kCodePageUTF16BE) {
    if (ReadBytes(b, 2) < 2) return 0;
    return m_codePage == kCodePageUTF16LE ? char16_t(b[0] | (b[1] << 8)) : char16_t((b[0] << 8) | b[1]);
  }
  if (ReadBytes(b, 1) != 1) return 0;
  if (m_codePage == -1) return char16_t(b[0]);
  int length = 1;
  if (IsMultibyte()) {
    // Exactly the bytes the lead byte announces, so that a stray byte after a complete
    // character is never taken with it.
    length = Utf8SequenceLength(b[0]);
    int more = length > 1 ? ReadBytes(b + 1, length - 1) : 0;
    if (more < 0) more = 0;
    int continuation = 0;
    while (continuation < more && IsContinuationByte(b[1 + continuation])) ++continuation;
    // For E2 82 41 the lead announces 3 bytes and 2 more are read, but only 82 continues the
    // character. The 41 goes back, and the incomplete sequence ends the text.
    StepBack(more - continuation);
    if (length == 0 || continuation < length - 1) {
      m_ended = true;
      return 0;
    }
  }
  std::u16string text;
  bool complete = false;
  if (!DecodeCodePageBytes(m_codePage, b, size_t(length), &text, &complete) || !complete || text.empty()) {
    if (IsMultibyte()) m_ended = true;
    return 0;
  }
  if (text[0] == 0 && IsMultibyte()) m_ended = true;
  // A character outside the basic plane gives two units: F0 9F 98 80 returns D83D now and leaves
  // DE00 for the next call.
  if (text.size() > 1) m_pending.assign(text, 1, std::u16string::npos);
  return text[0];
}

void CStreamToString::BlockRead(int n, bool complete, TBytes* out) {
  out->clear();
  if (n == -1 && m_back) {
    auto seek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>::Query(m_source.Object());
    if (seek) {
      int64_t rest = seek->GetBinDuration() - seek->GetBinPosition();
      // The remaining length must fit an int, since ReadBytes counts in int. A known length lets
      // the buffer be sized once instead of growing block by block.
      if (rest >= 0 && rest <= 0x7FFFFFFE && seek->GetBinPosition() >= 0) {
        out->resize(size_t(rest));
        int got = rest > 0 ? ReadBytes(out->data(), int(rest)) : 0;
        out->resize(size_t(got > 0 ? got : 0));
        // Anything written meanwhile beyond the length read now follows in blocks.
        if (got < rest) return;
      }
    }
  }
  for (;;) {
    int want = kBlock;
    if (n >= 0) {
      int left = n - int(out->size());
      if (left <= 0) break;
      if (left < want) want = left;
    }
    size_t at = out->size();
    out->resize(at + size_t(want));
    int got = ReadBytes(out->data() + at, want);
    out->resize(at + size_t(got > 0 ? got : 0));
    if (got <= 0 || got < want) break;
  }
  // The byte limit may have cut a character in two, so its remaining continuation bytes are added
  // and the first other byte is given back. The result can therefore be longer than n.
  if (complete && IsMultibyte() && n > 0 && int(out->size()) == n) {
    unsigned char c;
    while (ReadBytes(&c, 1) == 1) {
      if (!IsContinuationByte(c)) {
        StepBack(1);
        break;
      }
      out->push_back(c);
    }
  }
}

// Appends to out, keeping what it already holds, and returns whether anything was added. A max of
// -1 means no upper limit.
bool CStreamToString::ReadRange(int min, int max, std::u16string* out) {
  if (max >= 0 && max < min) return false;
  if (!m_attached) return false;
  Detect();
  size_t start = out->size();
  if (!m_pending.empty() && max != 0) {
    size_t take = max < 0 || size_t(max) > m_pending.size() ? m_pending.size() : size_t(max);
    out->append(m_pending, 0, take);
    m_pending.erase(0, take);
    if (max > 0) max -= int(take);
    if (min > 0) min = min - int(take) > 0 ? min - int(take) : 0;
    // Pending units that already satisfy min are returned without reading the source, so no wait
    // is added to text at hand.
    if (max == 0 || (min == 0 && max > 0)) return true;
  }
  if (m_codePage == kCodePageUTF16LE || m_codePage == kCodePageUTF16BE) {
    std::vector<unsigned char> bytes(kBlock);
    int remaining = max;
    for (;;) {
      int want = kBlock;
      if (remaining >= 0) {
        if (remaining == 0) break;
        // Two bytes make a unit; the product is formed in 64 bits because doubling a large limit
        // would overflow int.
        if (int64_t(remaining) * 2 < want) want = remaining * 2;
      }
      int got = ReadBytes(bytes.data(), want);
      int units = got > 0 ? got / 2 : 0;
      if (units == 0) break;
      size_t at = out->size();
      out->resize(at + size_t(units));
      for (int i = 0; i < units; ++i) {
        unsigned char a = bytes[2 * size_t(i)], b = bytes[2 * size_t(i) + 1];
        (*out)[at + size_t(i)] = m_codePage == kCodePageUTF16LE ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
      }
      if (remaining > 0) remaining -= units;
      if (got < want) break;
    }
  } else {
    TBytes bytes;
    while (!m_ended) {
      // The unit limit serves as a byte limit, because UTF-8 spends at least one byte on each
      // unit. Only the completion of a cut character can exceed it: with max 1, F0 draws in three
      // more bytes and decodes to two units.
      BlockRead(max, max > 0, &bytes);
      if (bytes.empty()) break;
      const void* nul = std::memchr(bytes.data(), 0, bytes.size());
      const size_t zero = nul ? size_t(static_cast<const unsigned char*>(nul) - bytes.data()) : bytes.size();
      size_t before = out->size();
      bool complete = false;
      bool decoded = zero > 0 && DecodeCodePageBytes(m_codePage, bytes.data(), zero, out, &complete);
      if (!decoded || !complete || zero < bytes.size()) {
        // The valid text before a broken sequence or a zero byte ends the text for good
        // in a multibyte code page; elsewhere the block is simply not text.
        if (IsMultibyte()) m_ended = true;
        if (!decoded) break;
      }
      int chars = int(out->size() - before);
      if (max > 0 && chars > max) {
        // A character completed past the limit: its extra unit comes next time.
        m_pending.assign(*out, before + size_t(max), std::u16string::npos);
        out->resize(before + size_t(max));
        chars = max;
      }
      if (max > 0) max -= chars;
      if (min > 0) min = min - chars > 0 ? min - chars : 0;
      // Longer characters give fewer units than bytes, so another round may be needed to reach
      // min. With min and max 3 and three two-byte characters, the first round reads 3 bytes plus
      // 1 to complete, giving 2 units; the second gives the last one.
      if (min == 0 || max == 0 || max == -1) break;
    }
  }
  return out->size() > start;
}

// Decodes the rest of a UTF-8 stream straight into the string's own buffer, without the
// intermediate text of ReadRange. Pending units rule it out because they have to come first. True
// with a null result means that nothing could be decoded.
bool CStreamToString::ReadAllUtf8(VUString* result) {
  if (!m_attached) return false;
  Detect();
  if (m_codePage != kCodePageUTF8 || !m_pending.empty() || m_ended) return false;
  TBytes bytes;
  BlockRead(-1, false, &bytes);
  const void* nul = std::memchr(bytes.data(), 0, bytes.size());
  const size_t zero = nul ? size_t(static_cast<const unsigned char*>(nul) - bytes.data()) : bytes.size();
  if (zero > 0x7FFFFFFF) return false;
  // Every unit comes from a lead byte, two from a lead of four bytes: an upper bound, and
  // the exact count for valid text.
  const int64_t units = Utf8ToUtf16Units(reinterpret_cast<const char*>(bytes.data()), int64_t(zero));
  if (units > 0x7FFFFFFF) return false;
  char16_t* text = nullptr;
  VUString s = zero > 0 ? VelmoraCreateUString(int(units), &text) : VUString();
  bool complete = false;
  const int count = s ? Utf8ToUtf16(reinterpret_cast<const char*>(bytes.data()), int(zero), text, &complete) : 0;
  // As ReadRange: the valid text before a broken sequence or a zero byte ends it for good.
  if (count <= 0 || !complete || zero < bytes.size()) m_ended = true;
  if (count <= 0) return true;  // nothing decoded: null
  // Broken text decodes to fewer units than were counted, so the string is terminated and its
  // length cut to what was written.
  if (count < units) {
    text[count] = 0;
    s->m_iLength = count;
  }
  *result = s;
  return true;
}

VUString CStreamToString::GetUStringRange(int min, int max) {
  if (max == -1 && min <= 0) {
    VUString all;
    if (ReadAllUtf8(&all)) return all;
  }
  std::u16string text;
  if (!ReadRange(min, max, &text)) return VUString();
  return CStringOperator::UFromBuffer(text.data(), int(text.size()));
}
