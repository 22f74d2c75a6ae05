// The modules behind CStringOperator: the string constructor (id 120), the code-page
// converter (id 121) and the number module (ids 123 and 124). Each is one shared
// instance created by its id through the services object; all may be called from any
// thread. Results are new owned references (or the shared empty string where a row
// says so); a null result means failure.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraFixpoint.h"

// Makes every string object and every new string derived from others. Positions are
// 0-based; searches return -1 when nothing is found. Note the argument order of the
// set and pattern searches: the start position comes before the set/pattern length.
class IStringConstructor : public CInherits0 {
 public:
  virtual VString FromBuffer(const char* text, int length) = 0;
  virtual VUString FromUBuffer(const char16_t* text, int length) = 0;
  virtual VUString FromUBufferConst(const char16_t* text) = 0;
  virtual VUString FromUBufferMaxLength(const char16_t* text, int maxLength) = 0;
  virtual VString EmptyString() = 0;
  virtual VUString EmptyUString() = 0;
  virtual VString FillChars(char c, int count) = 0;
  virtual VUString FillUChars(char16_t c, int count) = 0;
  virtual VString VFormat(const char* format, va_list args) = 0;
  virtual VUString UVFormat(const char16_t* format, va_list args) = 0;
  virtual VString Format(const char* format, ...) = 0;
  virtual VUString UFormat(const char16_t* format, ...) = 0;
  virtual VString AddBuffer(const char* a, int lengthA, const char* b, int lengthB) = 0;
  virtual VUString AddUBuffer(const char16_t* a, int lengthA, const char16_t* b, int lengthB) = 0;
  virtual VString Substr(const char* text, int length, int start, int count) = 0;
  virtual VUString USubstr(const char16_t* text, int length, int start, int count) = 0;
  virtual VString InsertBuffer(const char* text, int length, int position, const char* insert,
                               int insertLength) = 0;
  virtual VUString InsertUBuffer(const char16_t* text, int length, int position, const char16_t* insert,
                                 int insertLength) = 0;
  virtual VString Delete(const char* text, int length, int start, int count) = 0;
  virtual VUString UDelete(const char16_t* text, int length, int start, int count) = 0;
  virtual int CompareBuffer(const char* a, int lengthA, const char* b, int lengthB) = 0;
  virtual int CompareUBuffer(const char16_t* a, int lengthA, const char16_t* b, int lengthB) = 0;
  virtual int FindChar(const char* text, int length, char c, int start) = 0;
  virtual int FindUChar(const char16_t* text, int length, char16_t c, int start) = 0;
  virtual int FindCharBack(const char* text, int length, char c, int start) = 0;
  virtual int FindUCharBack(const char16_t* text, int length, char16_t c, int start) = 0;
  virtual int FindChars(const char* text, int length, const char* set, int start, int setLength) = 0;
  virtual int FindUChars(const char16_t* text, int length, const char16_t* set, int start, int setLength) = 0;
  virtual int FindCharsBack(const char* text, int length, const char* set, int start, int setLength) = 0;
  virtual int FindUCharsBack(const char16_t* text, int length, const char16_t* set, int start,
                             int setLength) = 0;
  virtual int FindBuffer(const char* text, int length, const char* pattern, int start, int patternLength) = 0;
  virtual int FindUBuffer(const char16_t* text, int length, const char16_t* pattern, int start,
                          int patternLength) = 0;
  virtual VString TrimLeft(const char* text, int length) = 0;
  virtual VUString UTrimLeft(const char16_t* text, int length) = 0;
  virtual VString TrimRight(const char* text, int length) = 0;
  virtual VUString UTrimRight(const char16_t* text, int length) = 0;
  virtual VString Trim(const char* text, int length) = 0;
  virtual VUString UTrim(const char16_t* text, int length) = 0;
  virtual VString ReplaceBuffer(const char* text, int length, const char* find, int findLength,
                                const char* replacement, int replacementLength, bool all) = 0;
  virtual VUString ReplaceUBuffer(const char16_t* text, int length, const char16_t* find, int findLength,
                                  const char16_t* replacement, int replacementLength, bool all) = 0;
  // `count` repetitions of two spaces.
  virtual VUString Tabs(int count) = 0;
  // The module name of `object` (empty when it is not a module), with " [comments]".
  virtual VUString ModuleName(PVelmoraObject object, bool withComment) = 0;
  // Up to four "\r\n"-terminated lines on the seek interfaces `object` answers.
  virtual VUString GetSeekingInfo(VVelmoraObject object, int indent) = 0;
  virtual int SubstrCompareUBuffer(const char16_t* text, int length, const char16_t* part, int partLength,
                                   int start) = 0;
  virtual VUString GetComment(PVelmoraObject object) = 0;

 protected:
  ~IStringConstructor() = default;
};

// Code pages: 8-bit text in a code page to 16-bit text, 16-bit text to UTF-8, and
// ASCII case changes. 65001 is decoded by hand (invalid input gives the valid
// prefix); 1251 and every other code page go through iconv (invalid input gives
// null, and the next call works).
class IStringConverter : public CInherits0 {
 public:
  virtual VUString ConvertString(unsigned codePage, IString* s) = 0;
  virtual VUString ConvertBuffer(unsigned codePage, const char* text, int length) = 0;
  virtual VString ConvertUString(unsigned codePage, IUString* s) = 0;
  virtual VString ConvertUBuffer(unsigned codePage, const char16_t* text, int length) = 0;
  // 1 for a UTF-8 continuation byte under 65001, else 0.
  virtual int IsLeadByte(unsigned codePage, char byte) = 0;
  virtual VString ToLowerString(IString* s) = 0;
  virtual VString ToUpperString(IString* s) = 0;
  virtual VUString ToLowerUString(IUString* s) = 0;
  virtual VUString ToUpperUString(IUString* s) = 0;
  virtual VString ToLowerBuffer(const char* text, int length) = 0;
  virtual VString ToUpperBuffer(const char* text, int length) = 0;
  virtual VUString ToLowerUBuffer(const char16_t* text, int length) = 0;
  virtual VUString ToUpperUBuffer(const char16_t* text, int length) = 0;

 protected:
  ~IStringConverter() = default;
};

// Numbers in text. Status values: 0 success, -1 not a number or out of range, -2 not
// supported by this module.
inline constexpr int kStrNumOK = 0;
inline constexpr int kStrNumFailed = -1;
inline constexpr int kStrNumNotSupported = -2;

class IStringNumber : public CInherits0 {
 public:
  virtual VUString FromFP16(fixpoint<16> value, int decimals) = 0;
  virtual VUString FromI32(int v) = 0;
  virtual VUString FromU32(unsigned v) = 0;
  virtual VUString FromI64(long long v) = 0;
  virtual VUString FromU64(unsigned long long v) = 0;
  virtual VUString FromX32(unsigned v, unsigned base) = 0;
  virtual VUString FromX64(unsigned long long v, unsigned base) = 0;
  // Engine time (100-ns units) as [h:]mm:ss.
  virtual VUString FromTime(long long t) = 0;
  // Rest form: returns the status; `value` gets the value read (also on failure),
  // `rest` the text from where reading stopped.
  virtual int ToI32(IUString* text, int* value, VUString* rest) = 0;
  virtual int ToU32(IUString* text, unsigned* value, VUString* rest) = 0;
  virtual int ToI64(IUString* text, long long* value, VUString* rest) = 0;
  virtual int ToU64(IUString* text, unsigned long long* value, VUString* rest) = 0;
  virtual int ToTime(IUString* text, long long* value, VUString* rest) = 0;
  // XRESULT form: returns the value, stores the status when given.
  virtual int ToI32(IUString* text, XRESULT* status) = 0;
  virtual unsigned ToU32(IUString* text, XRESULT* status) = 0;
  virtual long long ToI64(IUString* text, XRESULT* status) = 0;
  virtual unsigned long long ToU64(IUString* text, XRESULT* status) = 0;
  virtual fixpoint<16> ToFP16(IUString* text, XRESULT* status) = 0;
  virtual unsigned long long ToX64(IUString* text, int base, XRESULT* status) = 0;
  virtual long long ToTime(IUString* text, XRESULT* status) = 0;

 protected:
  ~IStringNumber() = default;
};

class IStringFNumber : public CInherits1<IStringNumber, CVIDTemplate<GID_IStringNumber>> {
 public:
  // Not supported: an empty (null) string, and -2.
  virtual VUString FromFloat(double v) = 0;
  virtual int ToFloat(IUString* text, double* value, VUString* rest) = 0;

 protected:
  ~IStringFNumber() = default;
};

// Code pages by name and number (id 131): the fixed table of CodePagesTable.h.
class IVelmoraCodePageInfo : public CInherits0 {
 public:
  // Code page of a name (ASCII letters compared without case); -1 when unknown.
  virtual int GetCodePageID(const char16_t* name) = 0;
  // Canonical name of a code page; null when unknown.
  virtual VUString GetCodePageUName(int codePage) = 0;
  // -1 unknown, 0 for UTF-7 and UTF-8, 1 for the other listed code pages.
  virtual int IsMBCS(int codePage) = 0;

 protected:
  ~IVelmoraCodePageInfo() = default;
};
