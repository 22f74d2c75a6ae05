// The string objects and the one module that makes them.
//
// CVelmoraUString / CVelmoraString: an immutable string object and its text in one
// block of services memory (object, then the units, then a 0 unit), sized exactly for
// its length. Hash: units from the last to the first, hash * 37 + unit in 32-bit
// arithmetic. Equal only to a string of the same width with the same units.
//
// CVelmoraStringConstructor (IStringConstructor, id 120): a shared module; every
// operation that yields a new string. Operations take no lock; the two shared empty
// strings are made when the module is made. Any thread may call.
#pragma once

#include "Engine/API/IStringModules.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraUString : public CImplements1<IUString, CVIDTemplate<GID_IUString>, CSimpleVelmoraObject> {
 public:
  int32_t GetHashCode() override;
  int IsEqual(PVelmoraObject other) override;
};

class CVelmoraString : public CImplements1<IString, CVIDTemplate<GID_IString>, CSimpleVelmoraObject> {
 public:
  int32_t GetHashCode() override;
  int IsEqual(PVelmoraObject other) override;
};

// A new string object of `count` units whose text the caller fills; the terminator
// is written. Null when the memory is refused or count is out of range.
VUString VelmoraCreateUString(int count, char16_t** text);
VString VelmoraCreateString(int count, char** text);

// The services object resolves the string constructor once at start and hands out that
// one object until it stops. CStringOperator remembers it here (without a reference) to
// skip the lookup per call; the constructor forgets itself when it goes, and the memory
// is bound to the services object it was seen with. Only the system's own class is kept.
IStringConstructor* VelmoraRememberedStringConstructor();  // null: look it up
void VelmoraRememberStringConstructor(IStringConstructor* constructor);

class CVelmoraStringConstructor
    : public CImplements2<IStringConstructor, CVIDTemplate<GID_IStringConstructor>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CVelmoraStringConstructor();
  ~CVelmoraStringConstructor() override;

  VString FromBuffer(const char* text, int length) override;
  VUString FromUBuffer(const char16_t* text, int length) override;
  VUString FromUBufferConst(const char16_t* text) override;
  VUString FromUBufferMaxLength(const char16_t* text, int maxLength) override;
  VString EmptyString() override;
  VUString EmptyUString() override;
  VString FillChars(char c, int count) override;
  VUString FillUChars(char16_t c, int count) override;
  VString VFormat(const char* format, va_list args) override;
  VUString UVFormat(const char16_t* format, va_list args) override;
  VString Format(const char* format, ...) override;
  VUString UFormat(const char16_t* format, ...) override;
  VString AddBuffer(const char* a, int lengthA, const char* b, int lengthB) override;
  VUString AddUBuffer(const char16_t* a, int lengthA, const char16_t* b, int lengthB) override;
  VString Substr(const char* text, int length, int start, int count) override;
  VUString USubstr(const char16_t* text, int length, int start, int count) override;
  VString InsertBuffer(const char* text, int length, int position, const char* insert, int insertLength) override;
  VUString InsertUBuffer(const char16_t* text, int length, int position, const char16_t* insert,
                         int insertLength) override;
  VString Delete(const char* text, int length, int start, int count) override;
  VUString UDelete(const char16_t* text, int length, int start, int count) override;
  int CompareBuffer(const char* a, int lengthA, const char* b, int lengthB) override;
  int CompareUBuffer(const char16_t* a, int lengthA, const char16_t* b, int lengthB) override;
  int FindChar(const char* text, int length, char c, int start) override;
  int FindUChar(const char16_t* text, int length, char16_t c, int start) override;
  int FindCharBack(const char* text, int length, char c, int start) override;
  int FindUCharBack(const char16_t* text, int length, char16_t c, int start) override;
  int FindChars(const char* text, int length, const char* set, int start, int setLength) override;
  int FindUChars(const char16_t* text, int length, const char16_t* set, int start, int setLength) override;
  int FindCharsBack(const char* text, int length, const char* set, int start, int setLength) override;
  int FindUCharsBack(const char16_t* text, int length, const char16_t* set, int start, int setLength) override;
  int FindBuffer(const char* text, int length, const char* pattern, int start, int patternLength) override;
  int FindUBuffer(const char16_t* text, int length, const char16_t* pattern, int start,
                  int patternLength) override;
  VString TrimLeft(const char* text, int length) override;
  VUString UTrimLeft(const char16_t* text, int length) override;
  VString TrimRight(const char* text, int length) override;
  VUString UTrimRight(const char16_t* text, int length) override;
  VString Trim(const char* text, int length) override;
  VUString UTrim(const char16_t* text, int length) override;
  VString ReplaceBuffer(const char* text, int length, const char* find, int findLength, const char* replacement,
                        int replacementLength, bool all) override;
  VUString ReplaceUBuffer(const char16_t* text, int length, const char16_t* find, int findLength,
                          const char16_t* replacement, int replacementLength, bool all) override;
  VUString Tabs(int count) override;
  VUString ModuleName(PVelmoraObject object, bool withComment) override;
  VUString GetSeekingInfo(VVelmoraObject object, int indent) override;
  int SubstrCompareUBuffer(const char16_t* text, int length, const char16_t* part, int partLength,
                           int start) override;
  VUString GetComment(PVelmoraObject object) override;

  const char* GetModuleName() override { return "VelmoraStringConstructor"; }
  unsigned int GetMainInterfaceID() override { return GID_IStringConstructor; }
  int GetModuleHeaping() override { return 2; }

 private:
  VString m_empty;
  VUString m_uempty;
};
