// Macro expansion of catalog texts. A reference runs from an opening delimiter to the
// next closing one: `%` always, `$` too when the dollar flag is set (a reference may open
// with one and close with the other). "id" names the given id; any other name a macro of
// the bank. An opener without a closer stays as text. A macro's value is expanded in turn
// with `$` active, and after the first substitution the rest of the text is scanned with
// `$` active too. One unresolved name makes the whole result absent.
//
// Catalog text is outside input, so expansion is bounded: at most kMacroChainLimit
// substitutions along one chain of references (a self-reference is such a chain) and
// kMacroOutputLimit units of output per value; beyond a bound the result is absent,
// exactly as for an undefined name. Each macro is expanded once per call (its value does
// not depend on where it is referenced), so macros that reference others many times cost
// their output, not the number of paths through them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraString.h"

namespace velmora::locations {

inline constexpr int kMacroChainLimit = 16;
inline constexpr size_t kMacroOutputLimit = 65536;

// Looks a macro up; null when the bank has none of that name.
class CMacroSource {
 public:
  virtual VUString Find(std::u16string_view name) = 0;

 protected:
  ~CMacroSource() = default;
};

// A bank of VUString -> VUString (may be null: no macros).
class CMacroBank : public CMacroSource {
 public:
  explicit CMacroBank(ISmartBank* bank) : m_bank(bank) {}
  VUString Find(std::u16string_view name) override;

 private:
  ISmartBank* m_bank;
};

// The expanded text, or nothing (absent). id may be null (then "id" is undefined).
std::optional<std::u16string> ExpandMacros(CMacroSource& macros, std::u16string_view text, IUString* id, bool dollar);

// The same for engine strings: null for an absent result; text itself (the same object)
// when it holds no reference.
VUString ExpandMacros(ISmartBank* macros, IUString* text, IUString* id, bool dollar);

}  // namespace velmora::locations
