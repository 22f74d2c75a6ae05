// Engine text: immutable, reference-counted string objects and the value types that
// hold them.
//
// IUString holds 16-bit UTF-16 units (char16_t), IString 8-bit bytes (as a rule
// UTF-8). A string object never changes after it is handed out, so any number of
// holders and threads may share one. Its text and length are plain fields that
// everybody reads directly: m_pText is never null and m_pText[m_iLength] is 0; the
// text may hold 0 units before m_iLength.
//
// Strings are made only by the string constructor module (IStringConstructor, id
// 120); code holds them in VUString / VString and calls CStringOperator, which
// forwards to the constructor, the converter (id 121) or the number module (id 123).
// Text arguments are a pointer and a length in units; a negative length means up to
// the first 0 unit. Null and empty are different values: a null VUString holds no
// string.
//
// Thread rules: string objects and the static functions may be used from any
// thread; one VUString / wrapper variable is not safe for concurrent assignment.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string_view>

#include "Engine/API/IVelmoraHashable.h"
#include "Engine/API/VelmoraVar.h"

class IUString : public CInherits1<IVelmoraHashable, CVIDTemplate<GID_IVelmoraHashable>> {
 public:
  const char16_t* m_pText;  // first unit; never null
  int32_t m_iLength;        // units before the terminator; never negative

  const char16_t* GetText() const { return m_pText; }
  int GetLength() const { return m_iLength; }

 protected:
  ~IUString() = default;
};

class IString : public CInherits1<IVelmoraHashable, CVIDTemplate<GID_IVelmoraHashable>> {
 public:
  const char* m_pText;
  int32_t m_iLength;

  const char* GetText() const { return m_pText; }
  int GetLength() const { return m_iLength; }

 protected:
  ~IString() = default;
};

// Status holder that number parsing fills: 0 success, negative failure.
struct XRESULT {
  int32_t m_iStatus = 0;
  XRESULT() = default;
  XRESULT(int32_t s) : m_iStatus(s) {}
  operator int32_t() const { return m_iStatus; }
};

class CWrapUString;
class CWrapString;

// One owned reference to a 16-bit string, or null.
class VUString : public Var<IUString, CVIDTemplate<GID_IUString>> {
 public:
  typedef Var<IUString, CVIDTemplate<GID_IUString>> TBase;
  using TBase::TBase;
  using TBase::operator=;
  VUString() = default;
  VUString(const TBase& v) : TBase(v) {}
  VUString(TBase&& v) noexcept : TBase(static_cast<TBase&&>(v)) {}
  VUString(const CWrapUString& w);
  VUString& operator=(const CWrapUString& w);

  // Holds a copy of the text; a null text leaves the value null.
  void Construct(const char16_t* text, int length = -1);
  // A null text gives an empty string (not null).
  void ConstructConst(const char16_t* text);
  // Null orders after every string: both null 0, this null 1, other null -1.
  int Compare(IUString* other) const;

  // Text and length, or an empty text for null.
  const char16_t* Text() const { return get() ? get()->m_pText : u""; }
  int Length() const { return get() ? get()->m_iLength : 0; }

  // Concatenations; a null left side counts as empty. A null string on the right
  // yields the left side itself (null stays null).
  VUString operator+(const char16_t* text) const;
  VUString operator+(char16_t c) const;
  VUString operator+(const VUString& other) const;
  VUString operator+(IUString* other) const;
  VUString operator+(int v) const;
  VUString operator+(unsigned int v) const;
  VUString operator+(long long v) const;
  VUString operator+(unsigned long long v) const;
};

// One owned reference to an 8-bit string, or null.
class VString : public Var<IString, CVIDTemplate<GID_IString>> {
 public:
  typedef Var<IString, CVIDTemplate<GID_IString>> TBase;
  using TBase::TBase;
  using TBase::operator=;
  VString() = default;
  VString(const TBase& v) : TBase(v) {}
  VString(TBase&& v) noexcept : TBase(static_cast<TBase&&>(v)) {}
  VString(const CWrapString& w);
  VString& operator=(const CWrapString& w);

  // Holds a copy of the text up to its 0 byte; a null text leaves the value null.
  void Construct(const char* text);
  int Compare(IString* other) const;

  const char* Text() const { return get() ? get()->m_pText : ""; }
  int Length() const { return get() ? get()->m_iLength : 0; }

  VString operator+(const char* text) const;
  VString operator+(char c) const;
  VString operator+(const VString& other) const;
  VString operator+(IString* other) const;
};

// The given string, or the shared empty string of that width when it is null.
VUString GetBase(IUString* s);
VString GetBase(IString* s);

// Static string functions; each forwards to the module that does the work. They keep
// no state; a missing module makes them return null or 0.
class CStringOperator {
 public:
  static VString FromBuffer(const char* text, int length);
  static VUString UFromBuffer(const char16_t* text, int length);
  static VUString UFromBufferConst(const char16_t* text);
  static VString Empty();
  static VUString UEmpty();
  static VString FillChars(char c, int count);
  static VUString UFillChars(char16_t c, int count);
  static VString Format(const char* format, ...);
  static VUString UFormat(const char16_t* format, ...);
  static VString VFormat(const char* format, va_list args);
  static VUString UVFormat(const char16_t* format, va_list args);

  static VString AddBuffer(const char* a, int lengthA, const char* b, int lengthB);
  static VUString UAddBuffer(const char16_t* a, int lengthA, const char16_t* b, int lengthB);
  static VString Substr(const char* text, int length, int start, int count);
  static VUString USubstr(const char16_t* text, int length, int start, int count);
  static VString InsertBuffer(const char* text, int length, int position, const char* insert, int insertLength);
  static VUString UInsertBuffer(const char16_t* text, int length, int position, const char16_t* insert,
                                int insertLength);
  static VString Delete(const char* text, int length, int start, int count);
  static VUString UDelete(const char16_t* text, int length, int start, int count);
  static VString TrimLeft(const char* text, int length);
  static VUString UTrimLeft(const char16_t* text, int length);
  static VString TrimRight(const char* text, int length);
  static VUString UTrimRight(const char16_t* text, int length);
  static VString Trim(const char* text, int length);
  static VUString UTrim(const char16_t* text, int length);

  static int FindChar(const char* text, int length, char c, int start);
  static int UFindChar(const char16_t* text, int length, char16_t c, int start);
  static int FindCharBack(const char* text, int length, char c, int start);
  static int UFindCharBack(const char16_t* text, int length, char16_t c, int start);
  static int FindChars(const char* text, int length, const char* set, int start, int setLength);
  static int UFindChars(const char16_t* text, int length, const char16_t* set, int start, int setLength);
  static int FindCharsBack(const char* text, int length, const char* set, int start, int setLength);
  static int UFindCharsBack(const char16_t* text, int length, const char16_t* set, int start, int setLength);
  static int FindBuffer(const char* text, int length, const char* pattern, int start, int patternLength);
  static int UFindBuffer(const char16_t* text, int length, const char16_t* pattern, int start,
                         int patternLength);
  static VString ReplaceBuffer(const char* text, int length, const char* find, int findLength,
                               const char* replacement, int replacementLength, bool all);
  static VUString UReplaceBuffer(const char16_t* text, int length, const char16_t* find, int findLength,
                                 const char16_t* replacement, int replacementLength, bool all);

  // Code-unit order, then length; only the sign of the result means anything.
  static int CompareBuffer(const char* a, int lengthA, const char* b, int lengthB);
  static int UCompareBuffer(const char16_t* a, int lengthA, const char16_t* b, int lengthB);
  // 0 when `part` stands at `start` of the text.
  static int USubstrCompareBuffer(const char16_t* text, int length, const char16_t* part, int partLength,
                                  int start);

  // Code pages: 8-bit in `codePage` to 16-bit; 16-bit to UTF-8. Null on failure.
  static VUString ConvertBuffer(const char* text, unsigned codePage, int length);
  static VString UConvertBuffer(const char16_t* text, unsigned codePage, int length);
  static VString ToUpperBuffer(const char* text, int length);
  static VString ToLowerBuffer(const char* text, int length);
  static VUString UToUpperBuffer(const char16_t* text, int length);
  static VUString UToLowerBuffer(const char16_t* text, int length);

  // Numbers; the readers store the status into `status` when given.
  static VUString FromI32(int v);
  static VUString FromU32(unsigned v);
  static VUString FromI64(long long v);
  static VUString FromU64(unsigned long long v);
  static VUString FromX32(unsigned v, unsigned base);
  static VUString FromX64(unsigned long long v, unsigned base);
  static VUString FromTime(long long t);
  static int ToI32(const char16_t* text, XRESULT* status = nullptr, VUString* errorText = nullptr);
  static unsigned ToU32(const char16_t* text, XRESULT* status = nullptr, VUString* errorText = nullptr);
  static long long ToI64(const char16_t* text, XRESULT* status = nullptr, VUString* errorText = nullptr);
  static unsigned long long ToU64(const char16_t* text, XRESULT* status = nullptr, VUString* errorText = nullptr);
  static long long ToTime(const char16_t* text, XRESULT* status = nullptr, VUString* errorText = nullptr);
  static unsigned long long ToX64(const char16_t* text, int base, XRESULT* status = nullptr,
                                  VUString* errorText = nullptr);
};

// Expression wrapper around one 16-bit string; never null when made from text, a
// character or a number.
class CWrapUString {
 public:
  CWrapUString();
  CWrapUString(char16_t c);
  CWrapUString(const char16_t* text);
  CWrapUString(const char16_t* text, int length);
  CWrapUString(IUString* s);
  CWrapUString(const VUString& s);
  CWrapUString(int v);
  CWrapUString(unsigned int v);
  CWrapUString(long long v);
  CWrapUString(unsigned long long v);
  CWrapUString(double v);
  CWrapUString(unsigned codePage, const char* text);
  CWrapUString(unsigned codePage, IString* s);
  CWrapUString(unsigned codePage, const CWrapString& s);

  operator char16_t() const;
  operator int() const;
  operator unsigned int() const;
  operator long long() const;
  operator unsigned long long() const;
  operator double() const;
  operator IUString*() const { return m_s.get(); }

  bool operator==(const char16_t* other) const;
  bool operator==(IUString* other) const;
  bool operator<(const char16_t* other) const;
  bool operator<(IUString* other) const;
  bool operator<=(const char16_t* other) const;
  bool operator<=(IUString* other) const;

  CWrapUString operator+(const char16_t* text) const;
  CWrapUString operator+(IUString* s) const;
  CWrapUString operator+(const VUString& s) const { return *this + s.get(); }
  CWrapUString operator+(const CWrapUString& s) const { return *this + s.m_s.get(); }
  CWrapUString operator+(char16_t c) const;
  CWrapUString operator+(int v) const;
  CWrapUString operator+(unsigned int v) const;
  CWrapUString operator+(long long v) const;
  CWrapUString operator+(unsigned long long v) const;
  CWrapUString operator+(double v) const;

  CWrapUString& operator=(char16_t c);
  CWrapUString& operator=(const char16_t* text);
  CWrapUString& operator=(int v);
  CWrapUString& operator=(unsigned int v);
  CWrapUString& operator=(long long v);
  CWrapUString& operator=(unsigned long long v);

  const VUString& Get() const { return m_s; }

 private:
  VUString m_s;
};

// The 8-bit counterpart: numbers and code pages go through 16-bit text and UTF-8.
class CWrapString {
 public:
  CWrapString();
  CWrapString(char c);
  CWrapString(const char* text);
  CWrapString(const char* text, int length);
  CWrapString(IString* s);
  CWrapString(const VString& s);
  CWrapString(int v);
  CWrapString(unsigned int v);
  CWrapString(long long v);
  CWrapString(unsigned long long v);
  CWrapString(double v);
  CWrapString(unsigned codePage, const char16_t* text);
  CWrapString(unsigned codePage, IUString* s);
  CWrapString(unsigned codePage, const CWrapUString& s);

  operator char() const;
  operator int() const;
  operator unsigned int() const;
  operator long long() const;
  operator unsigned long long() const;
  operator double() const;
  operator IString*() const { return m_s.get(); }

  bool operator==(const char* other) const;
  bool operator==(IString* other) const;
  bool operator<(const char* other) const;
  bool operator<(IString* other) const;
  bool operator<=(const char* other) const;
  bool operator<=(IString* other) const;

  CWrapString operator+(const char* text) const;
  CWrapString operator+(IString* s) const;
  CWrapString operator+(const VString& s) const { return *this + s.get(); }
  CWrapString operator+(const CWrapString& s) const { return *this + s.m_s.get(); }
  CWrapString operator+(char c) const;
  CWrapString operator+(int v) const;
  CWrapString operator+(unsigned int v) const;
  CWrapString operator+(long long v) const;
  CWrapString operator+(unsigned long long v) const;
  CWrapString operator+(double v) const;

  CWrapString& operator=(char c);
  CWrapString& operator=(const char* text);
  CWrapString& operator=(int v);
  CWrapString& operator=(unsigned int v);
  CWrapString& operator=(long long v);
  CWrapString& operator=(unsigned long long v);

  const VString& Get() const { return m_s; }

 private:
  VString m_s;
};

// Translated texts for 8-bit keys (as a rule ASCII), from the translator module.
// BaseTranslate may give null (and then logs "Internationalizer: Can't translate <key>");
// BaseTranslateDefEng falls back to the key itself, BaseTranslateDef to defaultText.
VUString BaseTranslate(const char* key);
VUString BaseTranslateDefEng(const char* key);
VUString BaseTranslateDef(const char* key, const char16_t* defaultText);

// Literal helper: VUString s = UStr(u"abc");
inline VUString UStr(const char16_t* text, int length = -1) { return CStringOperator::UFromBuffer(text, length); }
// UTF-8 text to a string (invalid input gives the valid prefix).
inline VUString UStrFromUtf8(const char* text, int length = -1) {
  return CStringOperator::ConvertBuffer(text, 65001, length);
}

// The units of a string (empty for null), and a new string of a view (the empty string,
// never null, for an empty view).
inline std::u16string_view UView(IUString* s) {
  return s ? std::u16string_view(s->m_pText, size_t(s->m_iLength)) : std::u16string_view();
}
inline VUString UFromView(std::u16string_view s) {
  return s.empty() ? CStringOperator::UEmpty() : CStringOperator::UFromBuffer(s.data(), int(s.size()));
}
