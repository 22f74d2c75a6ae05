/*
 * Builds, cuts, joins and searches 8-bit and 16-bit strings with one set of templates, so both
 * widths follow the same rules. A public method hands raw pointer and length pairs to the
 * templates, along with the shared empty string of its width where an empty result is likely. The
 * templates settle the lengths, request an object of the exact size and fill its text through the
 * pointer they get back. A refused block leaves that pointer null, and a null string goes to the
 * caller. Both empty strings are made with the module, and its destructor drops the remembered
 * pointer to it.
 */
#include "Engine/Core/VelmoraStringConstructor.h"

#include <cstring>
#include <memory>
#include <new>

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Common/BaseStr.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Core/VelmoraRememberedModule.h"
#include "Engine/Core/VelmoraSeekingInfo.h"

namespace {

// Longest string a block may hold (well inside the allocator's int sizes).
constexpr int kMaxUnits = (1 << 29);

// Puts the object and its text in one block, so freeing the object frees the text too. Three
// 16-bit units take sizeof(Obj) + 8 bytes: three units and the terminator. On failure *text is
// left as it was, which is why callers set it to null first.
template <class Obj, class T>
Obj* NewStringObject(int count, T** text) {
  // The range check has to come before the size is computed: at the limit of 2^29 units, 16-bit
  // text needs about 2^30 bytes, which still fits an int.
  if (count < 0 || count > kMaxUnits || !g_pGlobal) return nullptr;
  const int bytes = int(sizeof(Obj) + (size_t(count) + 1) * sizeof(T));
  void* mem = g_pGlobal->AllocMemN(bytes);
  if (!mem) return nullptr;
  Obj* o = new (CNewParameter(mem)) Obj();
  // The text starts right behind the object, so m_pText points into the same block and must not be
  // freed by itself.
  T* t = reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(o) + sizeof(Obj));
  t[count] = 0;
  o->m_pText = t;
  o->m_iLength = count;
  *text = t;
  return o;
}

// memcpy of n units; nothing for n <= 0 (the pointers may then be null).
template <class T>
inline void CopyUnits(T* dst, const T* src, int n) {
  // The product is taken in size_t, so the byte count of a long 16-bit string is not computed in
  // int.
  if (n > 0) std::memcpy(dst, src, size_t(n) * sizeof(T));
}

// Settles a length argument: a negative value means the text ends at its first 0 unit, and null
// text counts as empty whatever length came with it. A length given as 0 or more is taken as it
// is, so zeros inside the text are kept.
template <class T>
inline int Len(const T* text, int length) {
  if (!text) return 0;
  if (length >= 0) return length;
  int n = 0;
  while (text[n]) ++n;
  return n;
}

// White means space and tab here; line breaks are not trimmed.
template <class T>
inline bool IsWhite(T c) {
  return c == T(' ') || c == T('\t');
}

// Width-specific glue: the value type and how to make a string of it.
template <class T>
struct TWidth;
// Just these two widths are specialised. The general template has no body, so using another unit
// type fails to compile.
template <>
struct TWidth<char> {
  typedef VString V;
  static V Create(int count, char** text) { return VelmoraCreateString(count, text); }
};
template <>
struct TWidth<char16_t> {
  typedef VUString V;
  static V Create(int count, char16_t** text) { return VelmoraCreateUString(count, text); }
};

// The operations of one width; `empty` is the shared empty string of that width.
template <class T>
struct TStrOps {
  typedef typename TWidth<T>::V V;

  // Copies n units into a new object, even for n = 0, where a fresh empty string results and text
  // may be null. The module's constructor relies on this to make the shared empty strings.
  static V Make(const T* text, int n) {
    T* p = nullptr;
    V v = TWidth<T>::Create(n, &p);
    if (p && n > 0) CopyUnits(p, text, n);
    return v;
  }

  static V FromBuffer(const T* text, int length) { return Make(text, Len(text, length)); }

  // A count below 1 gives a new empty string, while one above kMaxUnits gives null, because the
  // creation is refused and the loop is skipped.
  static V Fill(T c, int count) {
    if (count < 1) return Make(nullptr, 0);
    T* p = nullptr;
    V v = TWidth<T>::Create(count, &p);
    if (p)
      for (int i = 0; i < count; ++i) p[i] = c;
    return v;
  }

  // Joins two texts, either of which may be null or empty. With "ab" and "cde" the object gets 5
  // units, the first part going to offset 0 and the second to offset 2. Two empty parts give back
  // the shared empty string without an allocation.
  static V Add(const V& empty, const T* a, int la, const T* b, int lb) {
    la = Len(a, la);
    lb = Len(b, lb);
    if (la + lb < 1) return empty;
    T* p = nullptr;
    V v = TWidth<T>::Create(la + lb, &p);
    if (p) {
      if (la) CopyUnits(p, a, la);
      if (lb) CopyUnits(p + la, b, lb);
    }
    return v;
  }

  // Clamps instead of failing: a negative start becomes 0, a start past the end gives the empty
  // string, and a negative count means up to the end. For "abcdef" with start 2 and count 3, four
  // units remain, n is cut to 3 and the result is "cde".
  static V Substr(const V& empty, const T* text, int length, int start, int count) {
    length = Len(text, length);
    if (start < 0) start = 0;
    if (start > length) start = length;
    int n = length - start;
    if (count >= 0 && count < n) n = count;
    if (n <= 0) return empty;
    return Make(text + start, n);
  }

  // Position may equal the length, which appends. Null text or a position outside 0..length gives
  // the empty string, not the unchanged text. Putting "XY" into "abcd" at 2 writes "ab" at 0, "XY"
  // at 2 and "cd" at 4.
  static V Insert(const V& empty, const T* text, int length, int position, const T* ins, int insLength) {
    if (!text) return empty;
    length = Len(text, length);
    insLength = Len(ins, insLength);
    if (position < 0 || position > length) return empty;
    T* p = nullptr;
    V v = TWidth<T>::Create(length + insLength, &p);
    if (p) {
      if (position) CopyUnits(p, text, position);
      if (insLength) CopyUnits(p + position, ins, insLength);
      if (length - position)
        CopyUnits(p + position + insLength, text + position, length - position);
    }
    return v;
  }

  // Count -1 deletes up to the end. A count of 0, a count below -1 or a negative start gives the
  // empty string, not a copy of the text. For "abcdef" with start 2 and count 3, end is 5 and the
  // result is "ab" plus "f".
  static V Delete(const V& empty, const T* text, int length, int start, int count) {
    length = Len(text, length);
    if (start < 0 || count == 0 || count < -1 || (start == 0 && count >= length)) return empty;
    if (start > length) start = length;  // nothing to delete there
    // Comparing count with length - start, rather than start + count with length, keeps a huge
    // count from overflowing int.
    int end = (count == -1 || count > length - start) ? length : start + count;
    T* p = nullptr;
    V v = TWidth<T>::Create(length - (end - start), &p);
    if (p) {
      if (start) CopyUnits(p, text, start);
      if (length - end) CopyUnits(p + start, text + end, length - end);
    }
    return v;
  }

  // Returns an index from the beginning of the text, not from start, or -1. A start past the end
  // simply runs no loop.
  static int FindChar(const T* text, int length, T c, int start) {
    length = Len(text, length);
    if (start < 0) start = 0;
    for (int i = start; i < length; ++i)
      if (text[i] == c) return i;
    return -1;
  }

  // A start of -1 or past the end means the last unit. Other negative starts, such as -2, leave
  // nothing to search and give -1. For empty text length - 1 is -1, so the loop does not run.
  static int FindCharBack(const T* text, int length, T c, int start) {
    length = Len(text, length);
    if (start == -1 || start > length - 1) start = length - 1;
    for (int i = start; i >= 0; --i)
      if (text[i] == c) return i;
    return -1;
  }

  static bool InSet(T c, const T* set, int setLength) {
    for (int k = 0; k < setLength; ++k)
      if (set[k] == c) return true;
    return false;
  }

  // Finds the first unit that belongs to the set, testing each unit against the set in turn. An
  // empty or null set matches nothing, so the answer is -1.
  static int FindChars(const T* text, int length, const T* set, int start, int setLength) {
    length = Len(text, length);
    setLength = Len(set, setLength);
    if (start < 0) start = 0;
    if (start >= length) return -1;
    for (int i = start; i < length; ++i)
      if (InSet(text[i], set, setLength)) return i;
    return -1;
  }

  // The backward form of FindChars, with the same reading of start as FindCharBack: -1 or a value
  // past the end begins at the last unit.
  static int FindCharsBack(const T* text, int length, const T* set, int start, int setLength) {
    length = Len(text, length);
    setLength = Len(set, setLength);
    if (start == -1 || start > length - 1) start = length - 1;
    for (int i = start; i >= 0; --i)
      if (InSet(text[i], set, setLength)) return i;
    return -1;
  }

  // Knuth-Morris-Pratt over units; never reads past `length`.
  static int Find(const T* text, int length, const T* pattern, int start, int patternLength) {
    length = Len(text, length);
    patternLength = Len(pattern, patternLength);
    // An empty pattern is reported as not found. Without this test the table below would be filled
    // from a pattern that has no first unit.
    if (patternLength <= 0) return -1;
    if (start < 0) start = 0;
    // Also covers a pattern longer than the text, where the right side is negative and start is at
    // least 0.
    if (start > length - patternLength) return -1;
    int stackTable[100];
    std::unique_ptr<int[]> heapTable;
    int* table = stackTable;
    // Patterns below 100 units use the stack table; longer ones get a heap table that the
    // unique_ptr frees on every return.
    if (patternLength >= 100) {
      heapTable.reset(new int[size_t(patternLength)]);
      table = heapTable.get();
    }
    // table[i] is the length of the longest proper prefix of the pattern that also ends at i. For
    // "abab" it holds 0, 0, 1, 2, so after a mismatch the search knows how much of the pattern
    // still fits.
    table[0] = 0;
    for (int i = 1; i < patternLength; ++i) {
      int k = table[i - 1];
      while (k > 0 && pattern[i] != pattern[k]) k = table[k - 1];
      table[i] = (pattern[i] == pattern[k]) ? k + 1 : 0;
    }
    // m counts the pattern units matched so far, and i never moves back. Looking for "abab" in
    // "aabab", the second a drops m from 1 to 0 and starts a new match, m reaches 4 at i = 4, and
    // the result is 4 - 4 + 1 = 1.
    int m = 0;
    for (int i = start; i < length; ++i) {
      while (m > 0 && text[i] != pattern[m]) m = table[m - 1];
      if (text[i] == pattern[m]) {
        if (++m == patternLength) return i - patternLength + 1;
      }
    }
    return -1;
  }

  // Text that is all white, or empty, gives the shared empty string; otherwise a new string is
  // made even when nothing was trimmed.
  static V TrimLeft(const V& empty, const T* text, int length) {
    length = Len(text, length);
    int b = 0;
    while (b < length && IsWhite(text[b])) ++b;
    if (b == length) return empty;
    return Make(text + b, length - b);
  }

  static V TrimRight(const V& empty, const T* text, int length) {
    length = Len(text, length);
    int e = length;
    while (e > 0 && IsWhite(text[e - 1])) --e;
    if (e == 0) return empty;
    return Make(text, e);
  }

  // The second loop stops at b, so all-white text ends with b == e and Substr returns the empty
  // string for a count of 0. For a tab, a space, "ab" and a space, b is 2 and e is 4, which leaves
  // "ab".
  static V Trim(const V& empty, const T* text, int length) {
    length = Len(text, length);
    int b = 0, e = length;
    while (b < e && IsWhite(text[b])) ++b;
    while (e > b && IsWhite(text[e - 1])) --e;
    return Substr(empty, text, length, b, e - b);
  }

  // Works in two passes, since the object must be made at its final size: the first counts the
  // matches, the second copies. Replacing "-" by "::" in "a-b-c" gives 5 + 1 + 1 = 7 units.
  // Matches do not overlap, and an empty search text gives a plain copy.
  static V Replace(const T* text, int length, const T* find, int findLength, const T* repl, int replLength,
                   bool all) {
    length = Len(text, length);
    findLength = Len(find, findLength);
    replLength = Len(repl, replLength);
    // Count the matches (non-overlapping; once unless `all`).
    int64_t size = length;
    if (findLength > 0) {
      int pos = 0;
      while ((pos = Find(text, length, find, pos, findLength)) >= 0) {
        // The step is negative when the replacement is shorter. The sum is kept in 64 bits because
        // many matches with a long replacement can pass the int range before the limit is tested.
        size += replLength - findLength;
        pos += findLength;
        if (!all) break;
      }
    }
    if (size > kMaxUnits) return V();
    T* p = nullptr;
    V v = TWidth<T>::Create(int(size), &p);
    if (!p) return v;
    int out = 0, from = 0;
    if (findLength > 0) {
      int pos = 0;
      // Must find the same matches as the counting pass, since the block has room for exactly
      // those. Each round copies the text before the match, then the replacement.
      while ((pos = Find(text, length, find, from, findLength)) >= 0) {
        CopyUnits(p + out, text + from, pos - from);
        out += pos - from;
        if (replLength) CopyUnits(p + out, repl, replLength);
        out += replLength;
        // Moved past the match before the break, so the tail copied after the loop does not
        // contain the replaced text again.
        from = pos + findLength;
        if (!all) break;
      }
    }
    CopyUnits(p + out, text + from, length - from);
    return v;
  }
};

typedef TStrOps<char> Ops8;
typedef TStrOps<char16_t> Ops16;

}  // namespace

// The caller's pointer is written on failure too, as null, so it can be tested in place of the
// returned string.
VUString VelmoraCreateUString(int count, char16_t** text) {
  char16_t* t = nullptr;
  CVelmoraUString* o = NewStringObject<CVelmoraUString>(count, &t);
  if (text) *text = t;
  return VUString(static_cast<IUString*>(o));
}

VString VelmoraCreateString(int count, char** text) {
  char* t = nullptr;
  CVelmoraString* o = NewStringObject<CVelmoraString>(count, &t);
  if (text) *text = t;
  return VString(static_cast<IString*>(o));
}

// Unsigned arithmetic lets the product wrap, where a signed overflow would be undefined. For "ab"
// the steps are 98, then 98 * 37 + 97 = 3723.
int32_t CVelmoraUString::GetHashCode() {
  uint32_t h = 0;
  for (int i = m_iLength - 1; i >= 0; --i) h = h * 37u + uint32_t(m_pText[i]);
  return int32_t(h);
}

// Asking for the 16-bit interface makes an object of another kind unequal instead of misread. The
// lengths are compared first, so memcmp stays inside both texts, and zeros within the text count
// like other units.
int CVelmoraUString::IsEqual(PVelmoraObject other) {
  if (!other) return 0;
  IVelmoraObject* o = other->QueryInterfaceID(GID_IUString);
  if (!o) return 0;
  IUString* s = VelmoraFromObject<IUString>(o);
  return (s->m_iLength == m_iLength &&
          std::memcmp(s->m_pText, m_pText, size_t(m_iLength) * sizeof(char16_t)) == 0)
             ? 1
             : 0;
}

int32_t CVelmoraString::GetHashCode() {
  uint32_t h = 0;
  // The cast to unsigned char keeps bytes from 128 up from being sign-extended, so the hash does
  // not depend on whether char is signed.
  for (int i = m_iLength - 1; i >= 0; --i) h = h * 37u + uint32_t(static_cast<unsigned char>(m_pText[i]));
  return int32_t(h);
}

int CVelmoraString::IsEqual(PVelmoraObject other) {
  if (!other) return 0;
  IVelmoraObject* o = other->QueryInterfaceID(GID_IString);
  if (!o) return 0;
  IString* s = VelmoraFromObject<IString>(o);
  return (s->m_iLength == m_iLength && std::memcmp(s->m_pText, m_pText, size_t(m_iLength)) == 0) ? 1 : 0;
}

CVelmoraStringConstructor::CVelmoraStringConstructor() {
  // Made at once, so that no two threads can race to make them later.
  m_empty = Ops8::Make(nullptr, 0);
  m_uempty = Ops16::Make(nullptr, 0);
}

namespace {
// The destructor, the getter and the setter below all work on this one record.
TRememberedModule<CVelmoraStringConstructor> g_rememberedConstructor;
}  // namespace

CVelmoraStringConstructor::~CVelmoraStringConstructor() { g_rememberedConstructor.Forget(this); }

IStringConstructor* VelmoraRememberedStringConstructor() { return g_rememberedConstructor.Get(); }

// For a constructor of some other class the dynamic_cast gives null, so a foreign object's pointer
// is not passed on.
void VelmoraRememberStringConstructor(IStringConstructor* constructor) {
  g_rememberedConstructor.Remember(dynamic_cast<CVelmoraStringConstructor*>(constructor));
}

VString CVelmoraStringConstructor::FromBuffer(const char* text, int length) {
  return Ops8::FromBuffer(text, length);
}
VUString CVelmoraStringConstructor::FromUBuffer(const char16_t* text, int length) {
  return Ops16::FromBuffer(text, length);
}
VUString CVelmoraStringConstructor::FromUBufferConst(const char16_t* text) { return Ops16::FromBuffer(text, -1); }
// The limit is tested before the unit is read, so text without a terminator is fine as long as
// maxLength units exist. With maxLength 3, "abcdef" gives "abc" and "ab" gives "ab".
VUString CVelmoraStringConstructor::FromUBufferMaxLength(const char16_t* text, int maxLength) {
  int n = 0;
  if (text)
    while (n < maxLength && text[n]) ++n;
  return Ops16::Make(text, n);
}
// Hands out the same shared object on each call, whereas FromBuffer with empty text makes a new
// one.
VString CVelmoraStringConstructor::EmptyString() { return m_empty; }
VUString CVelmoraStringConstructor::EmptyUString() { return m_uempty; }
VString CVelmoraStringConstructor::FillChars(char c, int count) { return Ops8::Fill(c, count); }
VUString CVelmoraStringConstructor::FillUChars(char16_t c, int count) { return Ops16::Fill(c, count); }

// Formats in 16-bit units and converts the result back, so both widths go through the same
// AddVFormat. If the format text cannot be converted, the result is null rather than empty.
VString CVelmoraStringConstructor::VFormat(const char* format, va_list args) {
  VUString f = CStringOperator::ConvertBuffer(format, 0, -1);
  if (!f) return VString();
  CHeapBuf buf;
  buf.AddVFormat(f->m_pText, args);
  return CStringOperator::UConvertBuffer(buf.GetNTPtr(), 0, buf.GetLength());
}

VUString CVelmoraStringConstructor::UVFormat(const char16_t* format, va_list args) {
  CHeapBuf buf;
  buf.AddVFormat(format, args);
  return buf.ToString();
}

VString CVelmoraStringConstructor::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Once VFormat has read from args its value is no longer defined, so nothing but va_end may
  // follow.
  VString r = VFormat(format, args);
  va_end(args);
  return r;
}

VUString CVelmoraStringConstructor::UFormat(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  VUString r = UVFormat(format, args);
  va_end(args);
  return r;
}

VString CVelmoraStringConstructor::AddBuffer(const char* a, int la, const char* b, int lb) {
  return Ops8::Add(m_empty, a, la, b, lb);
}
VUString CVelmoraStringConstructor::AddUBuffer(const char16_t* a, int la, const char16_t* b, int lb) {
  return Ops16::Add(m_uempty, a, la, b, lb);
}
VString CVelmoraStringConstructor::Substr(const char* text, int length, int start, int count) {
  return Ops8::Substr(m_empty, text, length, start, count);
}
VUString CVelmoraStringConstructor::USubstr(const char16_t* text, int length, int start, int count) {
  return Ops16::Substr(m_uempty, text, length, start, count);
}
VString CVelmoraStringConstructor::InsertBuffer(const char* text, int length, int position, const char* insert,
                                                int insertLength) {
  return Ops8::Insert(m_empty, text, length, position, insert, insertLength);
}
VUString CVelmoraStringConstructor::InsertUBuffer(const char16_t* text, int length, int position,
                                                  const char16_t* insert, int insertLength) {
  return Ops16::Insert(m_uempty, text, length, position, insert, insertLength);
}
VString CVelmoraStringConstructor::Delete(const char* text, int length, int start, int count) {
  return Ops8::Delete(m_empty, text, length, start, count);
}
VUString CVelmoraStringConstructor::UDelete(const char16_t* text, int length, int start, int count) {
  return Ops16::Delete(m_uempty, text, length, start, count);
}
int CVelmoraStringConstructor::CompareBuffer(const char* a, int la, const char* b, int lb) {
  return velmora::BaseCompareBuffer(a, la, b, lb);
}
int CVelmoraStringConstructor::CompareUBuffer(const char16_t* a, int la, const char16_t* b, int lb) {
  return velmora::BaseCompareUBuffer(a, la, b, lb);
}
int CVelmoraStringConstructor::FindChar(const char* text, int length, char c, int start) {
  return Ops8::FindChar(text, length, c, start);
}
int CVelmoraStringConstructor::FindUChar(const char16_t* text, int length, char16_t c, int start) {
  return Ops16::FindChar(text, length, c, start);
}
int CVelmoraStringConstructor::FindCharBack(const char* text, int length, char c, int start) {
  return Ops8::FindCharBack(text, length, c, start);
}
int CVelmoraStringConstructor::FindUCharBack(const char16_t* text, int length, char16_t c, int start) {
  return Ops16::FindCharBack(text, length, c, start);
}
int CVelmoraStringConstructor::FindChars(const char* text, int length, const char* set, int start, int setLength) {
  return Ops8::FindChars(text, length, set, start, setLength);
}
int CVelmoraStringConstructor::FindUChars(const char16_t* text, int length, const char16_t* set, int start,
                                          int setLength) {
  return Ops16::FindChars(text, length, set, start, setLength);
}
int CVelmoraStringConstructor::FindCharsBack(const char* text, int length, const char* set, int start,
                                             int setLength) {
  return Ops8::FindCharsBack(text, length, set, start, setLength);
}
int CVelmoraStringConstructor::FindUCharsBack(const char16_t* text, int length, const char16_t* set, int start,
                                              int setLength) {
  return Ops16::FindCharsBack(text, length, set, start, setLength);
}
int CVelmoraStringConstructor::FindBuffer(const char* text, int length, const char* pattern, int start,
                                          int patternLength) {
  return Ops8::Find(text, length, pattern, start, patternLength);
}
int CVelmoraStringConstructor::FindUBuffer(const char16_t* text, int length, const char16_t* pattern, int start,
                                           int patternLength) {
  return Ops16::Find(text, length, pattern, start, patternLength);
}
VString CVelmoraStringConstructor::TrimLeft(const char* text, int length) {
  return Ops8::TrimLeft(m_empty, text, length);
}
VUString CVelmoraStringConstructor::UTrimLeft(const char16_t* text, int length) {
  return Ops16::TrimLeft(m_uempty, text, length);
}
VString CVelmoraStringConstructor::TrimRight(const char* text, int length) {
  return Ops8::TrimRight(m_empty, text, length);
}
VUString CVelmoraStringConstructor::UTrimRight(const char16_t* text, int length) {
  return Ops16::TrimRight(m_uempty, text, length);
}
VString CVelmoraStringConstructor::Trim(const char* text, int length) { return Ops8::Trim(m_empty, text, length); }
VUString CVelmoraStringConstructor::UTrim(const char16_t* text, int length) {
  return Ops16::Trim(m_uempty, text, length);
}
VString CVelmoraStringConstructor::ReplaceBuffer(const char* text, int length, const char* find, int findLength,
                                                 const char* replacement, int replacementLength, bool all) {
  return Ops8::Replace(text, length, find, findLength, replacement, replacementLength, all);
}
VUString CVelmoraStringConstructor::ReplaceUBuffer(const char16_t* text, int length, const char16_t* find,
                                                   int findLength, const char16_t* replacement,
                                                   int replacementLength, bool all) {
  return Ops16::Replace(text, length, find, findLength, replacement, replacementLength, all);
}

// One level is two spaces, so 3 gives 6 spaces. Counts above half the limit are cut to kMaxUnits
// before doubling, which also keeps count * 2 inside int.
VUString CVelmoraStringConstructor::Tabs(int count) {
  if (count < 1) return Ops16::Make(nullptr, 0);
  return Ops16::Fill(u' ', count > kMaxUnits / 2 ? kMaxUnits : count * 2);
}

// Null, or an object that is no module, gives an empty string. A module named "Foo" with the
// comment "bar" gives "Foo [bar]" when comments are wanted.
VUString CVelmoraStringConstructor::ModuleName(PVelmoraObject object, bool withComment) {
  IVelmoraObject* m = object ? object->QueryInterfaceID(GID_IVelmoraModule) : nullptr;
  if (!m) return Ops16::Make(nullptr, 0);
  IVelmoraModule* module = VelmoraFromObject<IVelmoraModule>(m);
  VUString name = CStringOperator::ConvertBuffer(module->GetModuleName(), 0, -1);
  if (withComment) {
    VUString comments = GetComment(object);
    if (comments && comments->GetLength() > 0) {  // an empty comment adds nothing
      VUString r = GetBase(name) + u" [";
      return r + comments + u"]";
    }
  }
  return name;
}

// The indent is a number of levels, turned into spaces by Tabs: 2 becomes four spaces.
VUString CVelmoraStringConstructor::GetSeekingInfo(VVelmoraObject object, int indent) {
  return VelmoraSeekingInfoText(object.get(), Tabs(indent));
}

// Compares part with the text from start on. It returns 0 when part is a prefix of what remains
// there, the difference of the first unequal units otherwise, and 1 when part runs past the end of
// the text. For "hello", "lo" and start 3, two units remain, both match, and the result is 0.
int CVelmoraStringConstructor::SubstrCompareUBuffer(const char16_t* text, int length, const char16_t* part,
                                                    int partLength, int start) {
  length = Len(text, length);
  partLength = Len(part, partLength);
  if (start < 0) start = 0;
  const int rest = length - start > 0 ? length - start : 0;
  const int n = partLength < rest ? partLength : rest;
  // Holds the index at the end of the text when start lies beyond it; rest is then 0 and no unit
  // is read.
  const int from = start < length ? start : length;
  for (int i = 0; i < n; ++i)
    if (text[from + i] != part[i]) return int(text[from + i]) - int(part[i]);
  return partLength > rest ? 1 : 0;
}

VUString CVelmoraStringConstructor::GetComment(PVelmoraObject object) {
  return VelmoraCommentsOf(object);
}
