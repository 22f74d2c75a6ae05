/*
 * Connects the string value types to the modules that do the text work. A wrapper or VUString
 * operation passes pointer and length to CStringOperator, which forwards to the constructor,
 * converter or number module and gives a fixed fallback when that module cannot be had. The
 * constructor and number modules are sought first through a remembered pointer, so no setup call
 * is needed here: the first use looks them up. Comparing 16-bit text is the exception and needs no
 * module. 8-bit wrappers turn numbers into text, and text into numbers, by way of 16-bit text and
 * UTF-8.
 */
#include "Engine/API/VelmoraString.h"

#include "Engine/API/IStringModules.h"
#include "Engine/Common/BaseStr.h"
#include "Engine/Core/StringNumber.h"
#include "Engine/Core/VelmoraStringConstructor.h"

namespace {

// The result may be null, so the code that uses a module tests the Var before calling through it.
// The Var also keeps the module referenced for as long as the caller holds it.
template <class I>
Var<I> Module(uint32_t id) {
  Var<I> v;
  v.Attach(VelmoraFromObject<I>(VelmoraCreateByID(id, 0)));
  return v;
}

// Looked up by id; the system's own constructor is remembered for the calls after.
inline Var<IStringConstructor> Ctor() {
  // Reached when no constructor is remembered yet. A null result is not passed on to be
  // remembered, so a later call simply tries the lookup again.
  Var<IStringConstructor> c = Module<IStringConstructor>(GID_IStringConstructor);
  if (c) VelmoraRememberStringConstructor(c.get());
  return c;
}
inline Var<IStringConverter> Conv() { return Module<IStringConverter>(GID_IStringConverter); }
inline Var<IStringNumber> Num() {
  Var<IStringNumber> n = Module<IStringNumber>(GID_IStringNumber);
  if (n) VelmoraRememberStringNumber(n.get());
  return n;
}
// The floating-point facet: its own module when registered, else the number module's.
inline Var<IStringFNumber> FNum() {
  Var<IStringFNumber> f = Module<IStringFNumber>(GID_IStringFNumber);
  // The number module may offer the floating-point interface as a second facet, so it is queried
  // before giving up. The result is still null when neither route works, and both users of this
  // function test for that.
  if (!f) {
    Var<IStringNumber> n = Num();
    if (n) f.QueryFrom(n.Object());
  }
  return f;
}

}  // namespace

// ---- VUString / VString ------------------------------------------------------------

VUString::VUString(const CWrapUString& w) : TBase(w.Get()) {}
VUString& VUString::operator=(const CWrapUString& w) {
  TBase::operator=(w.Get().get());
  return *this;
}

// The old reference goes first, so a null text ends with a null value rather than the previous
// string. Because of that order, the text must live in storage that something other than this
// variable keeps alive. With the default length of -1, u"abc" is taken up to its 0 unit.
void VUString::Construct(const char16_t* text, int length) {
  Release();
  if (text) *this = CStringOperator::UFromBuffer(text, length);
}

// Differs from Construct in its null case: Construct(nullptr) leaves null, while this one asks for
// the empty string, so later code can tell "no string" from "no text".
void VUString::ConstructConst(const char16_t* text) {
  Release();
  *this = text ? CStringOperator::UFromBufferConst(text) : CStringOperator::UEmpty();
}

// The null cases are settled before any field is read, and they give null a rank of its own: null
// against u"a" is 1, u"a" against null is -1. An empty string is not null here, so it orders
// before null.
int VUString::Compare(IUString* other) const {
  IUString* self = get();
  if (!self) return other ? 1 : 0;
  if (!other) return -1;
  return CStringOperator::UCompareBuffer(self->m_pText, self->m_iLength, other->m_pText, other->m_iLength);
}

// A null left side counts as empty: Text() and Length() give "" and 0 for it.
VUString VUString::operator+(const char16_t* text) const {
  if (!text) return *this;
  return CStringOperator::UAddBuffer(Text(), Length(), text, -1);
}

// A single unit has no terminator behind it, so the length must be 1; a negative length would read
// on past c in search of a 0 unit.
VUString VUString::operator+(char16_t c) const { return CStringOperator::UAddBuffer(Text(), Length(), &c, 1); }

VUString VUString::operator+(const VUString& other) const { return *this + other.get(); }

// The length comes from the object, so 0 units inside the right side are carried over. Adding a
// 3-unit string with a 0 in its middle to u"ab" passes lengths 2 and 3, whereas the pointer
// overload with -1 would stop at that 0.
VUString VUString::operator+(IUString* other) const {
  if (!other) return *this;
  return CStringOperator::UAddBuffer(Text(), Length(), other->m_pText, other->m_iLength);
}

// Adds the digits, not a character: u"n" + 65 gives u"n65", while adding u'A' gives u"nA". The
// temporary string lives until the end of the full expression, so the raw pointer from get() stays
// valid during the addition. If the number module gives null, the left side comes back unchanged.
VUString VUString::operator+(int v) const { return *this + CStringOperator::FromI32(v).get(); }
VUString VUString::operator+(unsigned int v) const { return *this + CStringOperator::FromU32(v).get(); }
VUString VUString::operator+(long long v) const { return *this + CStringOperator::FromI64(v).get(); }
VUString VUString::operator+(unsigned long long v) const { return *this + CStringOperator::FromU64(v).get(); }

VString::VString(const CWrapString& w) : TBase(w.Get()) {}
VString& VString::operator=(const CWrapString& w) {
  TBase::operator=(w.Get().get());
  return *this;
}

void VString::Construct(const char* text) {
  Release();
  if (text) *this = CStringOperator::FromBuffer(text, -1);
}

// Ranks null as the 16-bit version does, but two real strings are compared by the constructor
// module through CompareBuffer.
int VString::Compare(IString* other) const {
  IString* self = get();
  if (!self) return other ? 1 : 0;
  if (!other) return -1;
  return CStringOperator::CompareBuffer(self->m_pText, self->m_iLength, other->m_pText, other->m_iLength);
}

VString VString::operator+(const char* text) const {
  if (!text) return *this;
  return CStringOperator::AddBuffer(Text(), Length(), text, -1);
}

VString VString::operator+(char c) const { return CStringOperator::AddBuffer(Text(), Length(), &c, 1); }

VString VString::operator+(const VString& other) const { return *this + other.get(); }

VString VString::operator+(IString* other) const {
  if (!other) return *this;
  return CStringOperator::AddBuffer(Text(), Length(), other->m_pText, other->m_iLength);
}

// The wrapper constructors use this to turn a null argument into an empty string, so a null
// VUString that passes through a CWrapUString comes out empty, not null.
VUString GetBase(IUString* s) { return s ? VUString(s) : CStringOperator::UEmpty(); }
VString GetBase(IString* s) { return s ? VString(s) : CStringOperator::Empty(); }

// ---- CStringOperator ----------------------------------------------------------------

#define VELMORA_CTOR_CALL(def, call)                                        \
  do {                                                                      \
    if (IStringConstructor* r = VelmoraRememberedStringConstructor()) return r->call; \
    auto c = Ctor();                                                        \
    return c ? c->call : def;                                               \
  } while (0)

// The macro returns from the enclosing function itself. It tries the remembered constructor first;
// otherwise Ctor() looks one up and c holds it until the call is done. Exactly one branch runs, so
// the arguments are used once. The remembered pointer is used without taking a reference, so it
// must stay valid as long as strings are being made. The first macro argument is the result when
// no constructor exists, and it is chosen per function to suit what the result means.
VString CStringOperator::FromBuffer(const char* text, int length) { VELMORA_CTOR_CALL(VString(), FromBuffer(text, length)); }
VUString CStringOperator::UFromBuffer(const char16_t* text, int length) {
  VELMORA_CTOR_CALL(VUString(), FromUBuffer(text, length));
}
VUString CStringOperator::UFromBufferConst(const char16_t* text) { VELMORA_CTOR_CALL(VUString(), FromUBufferConst(text)); }
VString CStringOperator::Empty() { VELMORA_CTOR_CALL(VString(), EmptyString()); }
// This too is null when no constructor can be had, so the places that fall back to the empty
// string rely on that module being present.
VUString CStringOperator::UEmpty() { VELMORA_CTOR_CALL(VUString(), EmptyUString()); }
VString CStringOperator::FillChars(char ch, int count) { VELMORA_CTOR_CALL(VString(), FillChars(ch, count)); }
VUString CStringOperator::UFillChars(char16_t ch, int count) { VELMORA_CTOR_CALL(VUString(), FillUChars(ch, count)); }

// The result is kept in r so that va_end runs before the return; va_start and va_end have to be
// paired within the same function. VFormat cannot take the place of this function for callers with
// plain arguments, since it expects a list that is already started.
VString CStringOperator::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VString r = VFormat(format, args);
  va_end(args);
  return r;
}

VUString CStringOperator::UFormat(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  VUString r = UVFormat(format, args);
  va_end(args);
  return r;
}

// The list is consumed by one module call. A caller that needs the arguments again must make its
// own va_copy beforehand, as the list may not be read further after this returns.
VString CStringOperator::VFormat(const char* format, va_list args) { VELMORA_CTOR_CALL(VString(), VFormat(format, args)); }
VUString CStringOperator::UVFormat(const char16_t* format, va_list args) {
  VELMORA_CTOR_CALL(VUString(), UVFormat(format, args));
}

// Both lengths are passed on as given, so each side may be counted or, with a negative length, run
// to its first 0 unit, independently of the other.
VString CStringOperator::AddBuffer(const char* a, int la, const char* b, int lb) {
  VELMORA_CTOR_CALL(VString(), AddBuffer(a, la, b, lb));
}
VUString CStringOperator::UAddBuffer(const char16_t* a, int la, const char16_t* b, int lb) {
  VELMORA_CTOR_CALL(VUString(), AddUBuffer(a, la, b, lb));
}
// No range check happens here: start and count reach the module unchanged. The same holds for the
// positions given to the insert and delete functions below.
VString CStringOperator::Substr(const char* text, int length, int start, int count) {
  VELMORA_CTOR_CALL(VString(), Substr(text, length, start, count));
}
VUString CStringOperator::USubstr(const char16_t* text, int length, int start, int count) {
  VELMORA_CTOR_CALL(VUString(), USubstr(text, length, start, count));
}
VString CStringOperator::InsertBuffer(const char* text, int length, int position, const char* insert,
                                      int insertLength) {
  VELMORA_CTOR_CALL(VString(), InsertBuffer(text, length, position, insert, insertLength));
}
VUString CStringOperator::UInsertBuffer(const char16_t* text, int length, int position, const char16_t* insert,
                                        int insertLength) {
  VELMORA_CTOR_CALL(VUString(), InsertUBuffer(text, length, position, insert, insertLength));
}
VString CStringOperator::Delete(const char* text, int length, int start, int count) {
  VELMORA_CTOR_CALL(VString(), Delete(text, length, start, count));
}
VUString CStringOperator::UDelete(const char16_t* text, int length, int start, int count) {
  VELMORA_CTOR_CALL(VUString(), UDelete(text, length, start, count));
}
VString CStringOperator::TrimLeft(const char* text, int length) { VELMORA_CTOR_CALL(VString(), TrimLeft(text, length)); }
VUString CStringOperator::UTrimLeft(const char16_t* text, int length) {
  VELMORA_CTOR_CALL(VUString(), UTrimLeft(text, length));
}
VString CStringOperator::TrimRight(const char* text, int length) { VELMORA_CTOR_CALL(VString(), TrimRight(text, length)); }
VUString CStringOperator::UTrimRight(const char16_t* text, int length) {
  VELMORA_CTOR_CALL(VUString(), UTrimRight(text, length));
}
VString CStringOperator::Trim(const char* text, int length) { VELMORA_CTOR_CALL(VString(), Trim(text, length)); }
VUString CStringOperator::UTrim(const char16_t* text, int length) { VELMORA_CTOR_CALL(VUString(), UTrim(text, length)); }

// The fallback for the searches is -1, which no real position can equal; 0 would look like a match
// on the first unit.
int CStringOperator::FindChar(const char* text, int length, char ch, int start) {
  VELMORA_CTOR_CALL(-1, FindChar(text, length, ch, start));
}
int CStringOperator::UFindChar(const char16_t* text, int length, char16_t ch, int start) {
  VELMORA_CTOR_CALL(-1, FindUChar(text, length, ch, start));
}
int CStringOperator::FindCharBack(const char* text, int length, char ch, int start) {
  VELMORA_CTOR_CALL(-1, FindCharBack(text, length, ch, start));
}
int CStringOperator::UFindCharBack(const char16_t* text, int length, char16_t ch, int start) {
  VELMORA_CTOR_CALL(-1, FindUCharBack(text, length, ch, start));
}
// The set's length comes last, after start, and not beside its pointer. Both are plain ints, so
// the compiler will not notice if they are swapped. The pattern searches below use the same order.
int CStringOperator::FindChars(const char* text, int length, const char* set, int start, int setLength) {
  VELMORA_CTOR_CALL(-1, FindChars(text, length, set, start, setLength));
}
int CStringOperator::UFindChars(const char16_t* text, int length, const char16_t* set, int start, int setLength) {
  VELMORA_CTOR_CALL(-1, FindUChars(text, length, set, start, setLength));
}
int CStringOperator::FindCharsBack(const char* text, int length, const char* set, int start, int setLength) {
  VELMORA_CTOR_CALL(-1, FindCharsBack(text, length, set, start, setLength));
}
int CStringOperator::UFindCharsBack(const char16_t* text, int length, const char16_t* set, int start,
                                    int setLength) {
  VELMORA_CTOR_CALL(-1, FindUCharsBack(text, length, set, start, setLength));
}
int CStringOperator::FindBuffer(const char* text, int length, const char* pattern, int start, int patternLength) {
  VELMORA_CTOR_CALL(-1, FindBuffer(text, length, pattern, start, patternLength));
}
int CStringOperator::UFindBuffer(const char16_t* text, int length, const char16_t* pattern, int start,
                                 int patternLength) {
  VELMORA_CTOR_CALL(-1, FindUBuffer(text, length, pattern, start, patternLength));
}
// Here each length directly follows its own text, unlike in the searches above. Check the order
// when moving arguments from a FindBuffer call to this one.
VString CStringOperator::ReplaceBuffer(const char* text, int length, const char* find, int findLength,
                                       const char* replacement, int replacementLength, bool all) {
  VELMORA_CTOR_CALL(VString(), ReplaceBuffer(text, length, find, findLength, replacement, replacementLength, all));
}
VUString CStringOperator::UReplaceBuffer(const char16_t* text, int length, const char16_t* find, int findLength,
                                         const char16_t* replacement, int replacementLength, bool all) {
  VELMORA_CTOR_CALL(VUString(),
                    ReplaceUBuffer(text, length, find, findLength, replacement, replacementLength, all));
}
// The fallback is 0, the value for equal texts, because no order can be worked out without the
// constructor module.
int CStringOperator::CompareBuffer(const char* a, int la, const char* b, int lb) {
  VELMORA_CTOR_CALL(0, CompareBuffer(a, la, b, lb));
}

// Calls the base routine directly instead of a module, so comparing 16-bit text works before any
// constructor is registered and costs no lookup. VUString::Compare and the CWrapUString
// comparisons all end here.
int CStringOperator::UCompareBuffer(const char16_t* a, int la, const char16_t* b, int lb) {
  return velmora::BaseCompareUBuffer(a, la, b, lb);
}

// 0 means that the part was found at start, so the fallback has to be nonzero: without a module
// the answer is "no match".
int CStringOperator::USubstrCompareBuffer(const char16_t* text, int length, const char16_t* part, int partLength,
                                          int start) {
  VELMORA_CTOR_CALL(1, SubstrCompareUBuffer(text, length, part, partLength, start));
}

#undef VELMORA_CTOR_CALL

#define VELMORA_CONV_CALL(def, call) \
  do {                               \
    auto c = Conv();                 \
    return c ? c->call : def;        \
  } while (0)

// The converter has no remembered pointer, so each call looks it up, and c keeps it referenced
// until the result is built. Note the change of order: the code page comes second here but first
// in the module's method.
VUString CStringOperator::ConvertBuffer(const char* text, unsigned codePage, int length) {
  VELMORA_CONV_CALL(VUString(), ConvertBuffer(codePage, text, length));
}
VString CStringOperator::UConvertBuffer(const char16_t* text, unsigned codePage, int length) {
  VELMORA_CONV_CALL(VString(), ConvertUBuffer(codePage, text, length));
}
VString CStringOperator::ToUpperBuffer(const char* text, int length) {
  VELMORA_CONV_CALL(VString(), ToUpperBuffer(text, length));
}
VString CStringOperator::ToLowerBuffer(const char* text, int length) {
  VELMORA_CONV_CALL(VString(), ToLowerBuffer(text, length));
}
VUString CStringOperator::UToUpperBuffer(const char16_t* text, int length) {
  VELMORA_CONV_CALL(VUString(), ToUpperUBuffer(text, length));
}
VUString CStringOperator::UToLowerBuffer(const char16_t* text, int length) {
  VELMORA_CONV_CALL(VUString(), ToLowerUBuffer(text, length));
}

#undef VELMORA_CONV_CALL

#define VELMORA_NUM_CALL(def, call)                                              \
  do {                                                                           \
    if (IStringNumber* r = VelmoraRememberedStringNumber()) return r->call;      \
    auto n = Num();                                                              \
    return n ? n->call : def;                                                    \
  } while (0)

// Works like the constructor macro, with the number module's own remembered pointer. The fallback
// is a null string and not u"0", so a missing module cannot be mistaken for the number zero.
VUString CStringOperator::FromI32(int v) { VELMORA_NUM_CALL(VUString(), FromI32(v)); }
VUString CStringOperator::FromU32(unsigned v) { VELMORA_NUM_CALL(VUString(), FromU32(v)); }
VUString CStringOperator::FromI64(long long v) { VELMORA_NUM_CALL(VUString(), FromI64(v)); }
VUString CStringOperator::FromU64(unsigned long long v) { VELMORA_NUM_CALL(VUString(), FromU64(v)); }
VUString CStringOperator::FromX32(unsigned v, unsigned base) { VELMORA_NUM_CALL(VUString(), FromX32(v, base)); }
VUString CStringOperator::FromX64(unsigned long long v, unsigned base) {
  VELMORA_NUM_CALL(VUString(), FromX64(v, base));
}
VUString CStringOperator::FromTime(long long t) { VELMORA_NUM_CALL(VUString(), FromTime(t)); }

#undef VELMORA_NUM_CALL

namespace {
// The rest-form readers over a temporary string of the text.
template <class T, class F>
T ReadNumber(const char16_t* text, XRESULT* status, VUString* errorText, F read) {
  // Starts at 0 so that a reader which fails without storing anything still gives a defined
  // result. For u"42" the text becomes a temporary string, the reader stores 42 here, and the
  // status goes out separately.
  T value = 0;
  auto n = Num();
  if (!n) {
    // The returned 0 alone looks like a parsed zero; only the status tells the two apart. In this
    // case errorText is left as it was.
    if (status) status->m_iStatus = kStrNumFailed;
    return 0;
  }
  // A null text stays a null string and is passed to the reader as such, so the module decides its
  // status. Other text is read up to its first 0 unit.
  VUString s;
  if (text) s = CStringOperator::UFromBuffer(text, -1);
  // The value is returned whatever the status says, so a caller that cares about bad input must
  // pass a status and check it.
  const int st = read(n.get(), s.get(), &value, errorText);
  if (status) status->m_iStatus = st;
  return value;
}
}  // namespace

// The lambda only picks the module method. The template argument fixes the type of the value it
// writes, so it must match the method's pointer parameter; the readers below follow the same
// pattern.
int CStringOperator::ToI32(const char16_t* text, XRESULT* status, VUString* errorText) {
  return ReadNumber<int>(text, status, errorText,
                         [](IStringNumber* n, IUString* s, int* v, VUString* r) { return n->ToI32(s, v, r); });
}
unsigned CStringOperator::ToU32(const char16_t* text, XRESULT* status, VUString* errorText) {
  return ReadNumber<unsigned>(text, status, errorText, [](IStringNumber* n, IUString* s, unsigned* v, VUString* r) {
    return n->ToU32(s, v, r);
  });
}
long long CStringOperator::ToI64(const char16_t* text, XRESULT* status, VUString* errorText) {
  return ReadNumber<long long>(text, status, errorText,
                               [](IStringNumber* n, IUString* s, long long* v, VUString* r) {
                                 return n->ToI64(s, v, r);
                               });
}
unsigned long long CStringOperator::ToU64(const char16_t* text, XRESULT* status, VUString* errorText) {
  return ReadNumber<unsigned long long>(text, status, errorText,
                                        [](IStringNumber* n, IUString* s, unsigned long long* v, VUString* r) {
                                          return n->ToU64(s, v, r);
                                        });
}
long long CStringOperator::ToTime(const char16_t* text, XRESULT* status, VUString* errorText) {
  return ReadNumber<long long>(text, status, errorText,
                               [](IStringNumber* n, IUString* s, long long* v, VUString* r) {
                                 return n->ToTime(s, v, r);
                               });
}
// Cannot share ReadNumber, because this module method returns the value directly and fills the
// status itself instead of returning it. The status pointer is passed on as given, and may be
// null.
unsigned long long CStringOperator::ToX64(const char16_t* text, int base, XRESULT* status, VUString*) {
  auto n = Num();
  if (!n) {
    if (status) status->m_iStatus = kStrNumFailed;
    return 0;
  }
  VUString s;
  if (text) s = UFromBuffer(text, -1);
  return n->ToX64(s.get(), base, status);
}

// ---- CWrapUString -------------------------------------------------------------------

CWrapUString::CWrapUString() : m_s(CStringOperator::UEmpty()) {}
CWrapUString::CWrapUString(char16_t ch) : m_s(CStringOperator::UFromBuffer(&ch, 1)) {}
// Pointer and length switch together: null becomes an empty literal with length 0, while real text
// keeps -1 and is measured to its 0 unit. The string constructor therefore never receives a null
// pointer from here.
CWrapUString::CWrapUString(const char16_t* text)
    : m_s(CStringOperator::UFromBuffer(text ? text : u"", text ? -1 : 0)) {}
CWrapUString::CWrapUString(const char16_t* text, int length)
    : m_s(CStringOperator::UFromBuffer(text ? text : u"", text ? length : 0)) {}
CWrapUString::CWrapUString(IUString* s) : m_s(GetBase(s)) {}
CWrapUString::CWrapUString(const VUString& s) : m_s(GetBase(s.get())) {}
CWrapUString::CWrapUString(int v) : m_s(CStringOperator::FromI32(v)) {}
CWrapUString::CWrapUString(unsigned int v) : m_s(CStringOperator::FromU32(v)) {}
CWrapUString::CWrapUString(long long v) : m_s(CStringOperator::FromI64(v)) {}
CWrapUString::CWrapUString(unsigned long long v) : m_s(CStringOperator::FromU64(v)) {}
// The member starts out null, so the second test covers both a missing floating-point facet and a
// conversion that gave nothing; either way the wrapper ends up empty rather than null.
CWrapUString::CWrapUString(double v) {
  auto f = FNum();
  if (f) m_s = f->FromFloat(v);
  if (!m_s) m_s = CStringOperator::UEmpty();
}
// The code page describes the 8-bit input, for example 65001 for UTF-8. A null text and a failed
// conversion both end as the empty string, so the caller cannot tell them apart afterwards.
CWrapUString::CWrapUString(unsigned codePage, const char* text) {
  if (text) m_s = CStringOperator::ConvertBuffer(text, codePage, -1);
  if (!m_s) m_s = CStringOperator::UEmpty();
}
// Hands the converter the string object, its stored length included, where the pointer overload
// above has to pass -1.
CWrapUString::CWrapUString(unsigned codePage, IString* s) {
  auto c = Conv();
  if (c && s) m_s = c->ConvertString(codePage, s);
  if (!m_s) m_s = CStringOperator::UEmpty();
}
CWrapUString::CWrapUString(unsigned codePage, const CWrapString& s) : CWrapUString(codePage, s.Get().get()) {}

// Reading index 0 is valid even for an empty string, because the text always ends in a 0 unit; the
// result is then 0, as for null. A character outside the 16-bit range gives just the first half of
// its surrogate pair.
CWrapUString::operator char16_t() const { return m_s ? m_s->m_pText[0] : 0; }
// No status is requested, so text that is not a number cannot be told from u"0" when the reader
// leaves its value alone. Just the pointer is passed on, so parsing sees what stands before the
// first 0 unit.
CWrapUString::operator int() const { return CStringOperator::ToI32(m_s.Text()); }
CWrapUString::operator unsigned int() const { return CStringOperator::ToU32(m_s.Text()); }
CWrapUString::operator long long() const { return CStringOperator::ToI64(m_s.Text()); }
CWrapUString::operator unsigned long long() const { return CStringOperator::ToU64(m_s.Text()); }
CWrapUString::operator double() const {
  double v = 0;
  auto f = FNum();
  // The reader's status is dropped; v keeps its 0 if there is no facet or nothing is stored.
  if (f) f->ToFloat(m_s.get(), &v, nullptr);
  return v;
}

bool CWrapUString::operator==(const char16_t* o) const {
  return CStringOperator::UCompareBuffer(m_s.Text(), m_s.Length(), o, -1) == 0;
}
// A null object is compared as zero units, so it equals an empty wrapper. VUString::Compare
// differs: there null has its own place after every string.
bool CWrapUString::operator==(IUString* o) const {
  return CStringOperator::UCompareBuffer(m_s.Text(), m_s.Length(), o ? o->m_pText : nullptr,
                                         o ? o->m_iLength : 0) == 0;
}
// The order is by code unit and follows no language rules: u"Z" (0x5A) comes before u"a" (0x61).
// Test only the sign of the comparison result, as its size carries no meaning.
bool CWrapUString::operator<(const char16_t* o) const {
  return CStringOperator::UCompareBuffer(m_s.Text(), m_s.Length(), o, -1) < 0;
}
bool CWrapUString::operator<(IUString* o) const {
  return CStringOperator::UCompareBuffer(m_s.Text(), m_s.Length(), o ? o->m_pText : nullptr,
                                         o ? o->m_iLength : 0) < 0;
}
bool CWrapUString::operator<=(const char16_t* o) const {
  return CStringOperator::UCompareBuffer(m_s.Text(), m_s.Length(), o, -1) <= 0;
}
bool CWrapUString::operator<=(IUString* o) const {
  return CStringOperator::UCompareBuffer(m_s.Text(), m_s.Length(), o ? o->m_pText : nullptr,
                                         o ? o->m_iLength : 0) <= 0;
}

// The sum goes into a new wrapper and the left side keeps its string, as string objects never
// change once handed out. A null text adds nothing and returns a copy that holds the same value.
CWrapUString CWrapUString::operator+(const char16_t* text) const {
  if (!text) return *this;
  CWrapUString r;
  r.m_s = CStringOperator::UAddBuffer(m_s.Text(), m_s.Length(), text, -1);
  return r;
}
CWrapUString CWrapUString::operator+(IUString* s) const {
  if (!s) return *this;
  CWrapUString r;
  r.m_s = CStringOperator::UAddBuffer(m_s.Text(), m_s.Length(), s->m_pText, s->m_iLength);
  return r;
}
// Each of these turns its operand into a wrapper and reuses the IUString* overload. The operand's
// type decides the text: adding u'7' or the int 7 appends one "7", but adding the int 55 appends
// "55", although 55 is the code of u'7'. The temporary wrapper keeps its string alive until the
// sum is made.
CWrapUString CWrapUString::operator+(char16_t ch) const { return *this + CWrapUString(ch).m_s.get(); }
CWrapUString CWrapUString::operator+(int v) const { return *this + CWrapUString(v).m_s.get(); }
CWrapUString CWrapUString::operator+(unsigned int v) const { return *this + CWrapUString(v).m_s.get(); }
CWrapUString CWrapUString::operator+(long long v) const { return *this + CWrapUString(v).m_s.get(); }
CWrapUString CWrapUString::operator+(unsigned long long v) const { return *this + CWrapUString(v).m_s.get(); }
CWrapUString CWrapUString::operator+(double v) const { return *this + CWrapUString(v).m_s.get(); }

// The right side is already a CWrapUString, so this picks the implicit assignment of the class and
// does not call itself. Assigning a null text leaves an empty string, as the constructor replaces
// null.
CWrapUString& CWrapUString::operator=(char16_t ch) { return *this = CWrapUString(ch); }
CWrapUString& CWrapUString::operator=(const char16_t* text) { return *this = CWrapUString(text); }
CWrapUString& CWrapUString::operator=(int v) { return *this = CWrapUString(v); }
CWrapUString& CWrapUString::operator=(unsigned int v) { return *this = CWrapUString(v); }
CWrapUString& CWrapUString::operator=(long long v) { return *this = CWrapUString(v); }
CWrapUString& CWrapUString::operator=(unsigned long long v) { return *this = CWrapUString(v); }

// ---- CWrapString --------------------------------------------------------------------

namespace {
// 65001 is the code page number of UTF-8. The length is passed explicitly so that 0 units inside
// the text do not cut it short, and a failed conversion becomes the empty string.
VString Utf8Of(const CWrapUString& w) {
  VString r = CStringOperator::UConvertBuffer(w.Get().Text(), 65001, w.Get().Length());
  return r ? r : CStringOperator::Empty();
}
}  // namespace

CWrapString::CWrapString() : m_s(CStringOperator::Empty()) {}
CWrapString::CWrapString(char ch) : m_s(CStringOperator::FromBuffer(&ch, 1)) {}
CWrapString::CWrapString(const char* text) : m_s(CStringOperator::FromBuffer(text ? text : "", text ? -1 : 0)) {}
CWrapString::CWrapString(const char* text, int length)
    : m_s(CStringOperator::FromBuffer(text ? text : "", text ? length : 0)) {}
CWrapString::CWrapString(IString* s) : m_s(GetBase(s)) {}
CWrapString::CWrapString(const VString& s) : m_s(GetBase(s.get())) {}
// The number functions produce 16-bit text, so the digits are made there and then converted: 42
// becomes u"42" and then the bytes 0x34 0x32. Digits and signs are ASCII, so each takes one byte.
CWrapString::CWrapString(int v) : m_s(Utf8Of(CWrapUString(v))) {}
CWrapString::CWrapString(unsigned int v) : m_s(Utf8Of(CWrapUString(v))) {}
CWrapString::CWrapString(long long v) : m_s(Utf8Of(CWrapUString(v))) {}
CWrapString::CWrapString(unsigned long long v) : m_s(Utf8Of(CWrapUString(v))) {}
CWrapString::CWrapString(double v) : m_s(Utf8Of(CWrapUString(v))) {}
// The code page is passed to the converter, and here it names the 8-bit side that is being
// produced. Null text or a null result ends as the empty string.
CWrapString::CWrapString(unsigned codePage, const char16_t* text) {
  if (text) m_s = CStringOperator::UConvertBuffer(text, codePage, -1);
  if (!m_s) m_s = CStringOperator::Empty();
}
CWrapString::CWrapString(unsigned codePage, IUString* s) {
  auto c = Conv();
  if (c && s) m_s = c->ConvertUString(codePage, s);
  if (!m_s) m_s = CStringOperator::Empty();
}
CWrapString::CWrapString(unsigned codePage, const CWrapUString& s) : CWrapString(codePage, s.Get().get()) {}

namespace {
// The reverse of Utf8Of, which lets the 8-bit wrapper use the 16-bit number readers. A null string
// becomes an empty wrapper, so the conversions below always have a wrapper to work on.
CWrapUString Utf16Of(const VString& s) { return CWrapUString(65001u, s.get()); }
}  // namespace

// Gives one byte, not one character: for UTF-8 text starting with "é" (0xC3 0xA9) it is the lead
// byte 0xC3 alone. Null and empty text give 0.
CWrapString::operator char() const { return m_s ? m_s->m_pText[0] : 0; }
// The cast names the exact target type, which selects the matching conversion operator of
// CWrapUString among its several numeric ones. Keep the cast type equal to the operator's own
// type, or the text is read with another range.
CWrapString::operator int() const { return int(Utf16Of(m_s)); }
CWrapString::operator unsigned int() const { return (unsigned int)(Utf16Of(m_s)); }
CWrapString::operator long long() const { return (long long)(Utf16Of(m_s)); }
CWrapString::operator unsigned long long() const { return (unsigned long long)(Utf16Of(m_s)); }
CWrapString::operator double() const { return double(Utf16Of(m_s)); }

// The 8-bit comparisons depend on the constructor module through CompareBuffer, unlike their
// 16-bit counterparts.
bool CWrapString::operator==(const char* o) const {
  return CStringOperator::CompareBuffer(m_s.Text(), m_s.Length(), o, -1) == 0;
}
// Null is replaced by a length of 0 before the call, so the fields of a null object are never
// read; the two ordering operators on IString* below do the same.
bool CWrapString::operator==(IString* o) const {
  return CStringOperator::CompareBuffer(m_s.Text(), m_s.Length(), o ? o->m_pText : nullptr, o ? o->m_iLength : 0) ==
         0;
}
bool CWrapString::operator<(const char* o) const {
  return CStringOperator::CompareBuffer(m_s.Text(), m_s.Length(), o, -1) < 0;
}
bool CWrapString::operator<(IString* o) const {
  return CStringOperator::CompareBuffer(m_s.Text(), m_s.Length(), o ? o->m_pText : nullptr, o ? o->m_iLength : 0) <
         0;
}
bool CWrapString::operator<=(const char* o) const {
  return CStringOperator::CompareBuffer(m_s.Text(), m_s.Length(), o, -1) <= 0;
}
bool CWrapString::operator<=(IString* o) const {
  return CStringOperator::CompareBuffer(m_s.Text(), m_s.Length(), o ? o->m_pText : nullptr, o ? o->m_iLength : 0) <=
         0;
}

CWrapString CWrapString::operator+(const char* text) const {
  if (!text) return *this;
  CWrapString r;
  r.m_s = CStringOperator::AddBuffer(m_s.Text(), m_s.Length(), text, -1);
  return r;
}
// Lengths count bytes, so "é" in UTF-8 adds 2. Nothing is decoded or checked at the seam between
// the two texts.
CWrapString CWrapString::operator+(IString* s) const {
  if (!s) return *this;
  CWrapString r;
  r.m_s = CStringOperator::AddBuffer(m_s.Text(), m_s.Length(), s->m_pText, s->m_iLength);
  return r;
}
CWrapString CWrapString::operator+(char ch) const { return *this + CWrapString(ch).m_s.get(); }
// The number is first made as 16-bit text and then converted to UTF-8 by the wrapper's
// constructor, so each such addition builds several short-lived strings. For long texts made of
// many numbers, one Format call needs fewer steps.
CWrapString CWrapString::operator+(int v) const { return *this + CWrapString(v).m_s.get(); }
CWrapString CWrapString::operator+(unsigned int v) const { return *this + CWrapString(v).m_s.get(); }
CWrapString CWrapString::operator+(long long v) const { return *this + CWrapString(v).m_s.get(); }
CWrapString CWrapString::operator+(unsigned long long v) const { return *this + CWrapString(v).m_s.get(); }
CWrapString CWrapString::operator+(double v) const { return *this + CWrapString(v).m_s.get(); }

// As in the 16-bit wrapper, the temporary is of the class's own type, so the implicit assignment
// runs and there is no recursion. Numbers take the route through 16-bit text on the way.
CWrapString& CWrapString::operator=(char ch) { return *this = CWrapString(ch); }
CWrapString& CWrapString::operator=(const char* text) { return *this = CWrapString(text); }
CWrapString& CWrapString::operator=(int v) { return *this = CWrapString(v); }
CWrapString& CWrapString::operator=(unsigned int v) { return *this = CWrapString(v); }
CWrapString& CWrapString::operator=(long long v) { return *this = CWrapString(v); }
CWrapString& CWrapString::operator=(unsigned long long v) { return *this = CWrapString(v); }
