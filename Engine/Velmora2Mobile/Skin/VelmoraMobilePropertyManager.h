// CVelmoraMobilePropertyManager (IVelmoraMobilePropertyManager 413, bank facet 414,
// module "VelmoraMobilePropertyManager"): the application's property bank, the bank of a
// parent glyph's local properties and of its posted local values, and the store behind
// the user's settings file. The contract is in Engine/API/IVelmoraMobileProperties.h.
//
// One item per name, kept in the order of the 16-bit string comparator (code units, then
// length). An item made by a set is defined; an item made by a listener stays undefined
// even after later sets: UpdateAll skips it, and a post to it is dropped by the next
// flush. Walks over the items (notification, flushing) run over the names as they were
// when the walk began, so a listener may set, post, listen or clean during a walk.
//
// XML form: <properties><property name=".." type="string|integer|bank" value=".."/>...;
// a bank-valued property holds one <record> per entry, written the same way and nested
// as deep as the banks nest (at most kMaxBankDepth levels are written or read). A value
// of another kind is written as its name alone.
//
// No lock: one thread at a time (see the interface header).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileProperties.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraMobilePropertyManager
    : public CImplements2<IVelmoraMobilePropertyManager, CVIDTemplate<GID_IVelmoraMobilePropertyManager>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  // Nesting of banks inside banks that SaveToXML writes and LoadFromXML reads; deeper
  // levels are left out.
  static constexpr int kMaxBankDepth = 32;

  CVelmoraMobilePropertyManager() = default;
  ~CVelmoraMobilePropertyManager() override = default;

  int ListenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  int UnlistenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  VVelmoraObject GetProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  int PostProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;

  VVelmoraXMLTag SaveToXML() override;
  int LoadFromXML(IVelmoraXMLTag* element, bool overwrite) override;
  int UpdatePosts(IVelmoraMobilePropertyBank* target) override;
  int CheckListeners(IUString* name) override;
  int UpdateAll() override;
  int SilentSetProperty(IUString* name, IVelmoraObject* value) override;
  int CheckProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  int CleanAll() override;
  VVelmoraEnumerator EnumerateProperties() override;
  VVelmoraMobilePropertyManager Clone() override;

  const char* GetModuleName() override { return "VelmoraMobilePropertyManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobilePropertyManager; }

  // Whether every post has been flushed (tests).
  bool IsFlushed() const { return m_flushed; }
  // The number of listeners of a name (tests); 0 for an unknown name.
  int ListenerCount(IUString* name) const;

 private:
  struct Item {
    VVelmoraMobilePropertyListener poster;
    VUString name;
    VVelmoraObject value;
    bool defined = false;
    bool pending = false;
    std::vector<VVelmoraMobilePropertyListener> listeners;
  };
  typedef std::map<std::u16string, Item> TItems;

  static std::u16string Key(IUString* name) { return std::u16string(UView(name)); }
  Item* Find(IUString* name);
  const Item* Find(IUString* name) const;
  // The item of the name, made undefined when new.
  Item& Obtain(IUString* name);
  Item* SilentSet(IUString* name, IVelmoraObject* value);
  std::vector<std::u16string> Names() const;
  // Tells the listeners of the item (a snapshot of them) the value; the first negative
  // answer, else the last one, else 1 when nobody listens.
  static int Notify(IUString* name, IVelmoraObject* value,
                    const std::vector<VVelmoraMobilePropertyListener>& listeners);
  int InternalUpdate(bool all);

  TItems m_items;
  bool m_flushed = false;
};
