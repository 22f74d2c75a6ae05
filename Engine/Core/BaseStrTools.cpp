/*
 * Converts between text and bytes, tokens or rectangles, with the string objects doing the
 * cutting, trimming and number parsing. The functions share no state and accept null text.
 * Failures show in the result: an empty string, an empty array, 0 or a negative status.
 */
#include "Engine/Core/BaseStrTools.h"

#include "Engine/Core/VelmoraStringConstructor.h"

namespace {
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The range starts right after '9', so ':' gives 3 and '@' gives 9 before 'A' gives 10.
  // Lower-case letters are rejected.
  if (c > '9' && c <= 'F') return c - 55;
  return -1;
}
}  // namespace

int BaseHexToBytes(const char* text, velmora::CLiteArrayBase* bytes) {
  if (bytes) bytes->ResizeReal(0);
  if (!text) return 0;
  int produced = 0;
  // Testing both characters stops before an unpaired last one. In "4x41" the pairs "4x" and "x4"
  // fail, then "41" gives 0x41.
  for (int i = 0; text[i] && text[i + 1];) {
    const int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi >= 0 && lo >= 0) {
      const unsigned char b = static_cast<unsigned char>(hi * 16 + lo);
      if (bytes) bytes->Append(&b, 1);
      ++produced;
      i += 2;
    } else {
      i += 1;
    }
  }
  return produced > 0 ? 1 : 0;
}

VString BaseBytesToHex(const unsigned char* data, int count) {
  // The upper limit keeps count * 2 within an int.
  if (!data || count < 1 || count > (1 << 28)) return VString();
  char* out = nullptr;
  VString r = VelmoraCreateString(count * 2, &out);
  if (!out) return r;
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < count; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 15];
  }
  return r;
}

VSmartArray Tokenize(IString* text, char separator, bool once) {
  VSmartArray array(VelmoraCreate);
  if (!array || !text) return array;
  const char* t = text->m_pText;
  const int n = text->m_iLength;
  auto addToken = [&](int from, int to) {
    VString piece = CStringOperator::Substr(t, n, from, to - from);
    VString token = CStringOperator::Trim(piece.Text(), piece.Length());
    if (token) array->Add(token.Object());
  };
  int from = 0;
  for (int i = 0; i < n; ++i) {
    if (t[i] != separator) continue;
    if (i > from) addToken(from, i);
    from = i + 1;
    // The rest stays one token, further separators included: "a,b,c" gives "a" and "b,c".
    if (once) break;
  }
  if (from < n) addToken(from, n);
  return array;
}

int BaseLoadRect(const char16_t* text, SRect* rect, bool sizes) {
  int32_t v[4] = {0, 0, 0, 0};
  int status = -1;
  const int len = text ? [&] {
    int k = 0;
    while (text[k]) ++k;
    return k;
  }() : 0;
  int pos = 0;
  for (int field = 0; field < 4; ++field) {
    int end = len;
    if (field < 3) {
      for (int k = pos; k < len; ++k)
        if (text[k] == u',') {
          end = k;
          break;
        }
    }
    VUString piece = CStringOperator::USubstr(text ? text : u"", len, pos, end - pos);
    XRESULT st;
    v[field] = CStringOperator::ToI32(piece.Text(), &st);
    status = st.m_iStatus;
    if (status < 0) {
      // The failed field and those after it stay 0, while earlier fields keep their values.
      v[field] = 0;
      break;
    }
    // Without a further comma the remaining fields read the same text again.
    if (end < len) pos = end + 1;
  }
  if (rect) {
    rect->left = v[0];
    rect->top = v[1];
    // Adding as unsigned wraps instead of overflowing a signed int. "10,20,30,40" with sizes gives
    // right 40 and bottom 60.
    rect->right = sizes ? int32_t(uint32_t(v[0]) + uint32_t(v[2])) : v[2];
    rect->bottom = sizes ? int32_t(uint32_t(v[1]) + uint32_t(v[3])) : v[3];
  }
  return status;
}
