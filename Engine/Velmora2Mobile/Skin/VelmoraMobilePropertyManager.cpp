/*
 * Keeps named values together with the listeners of each name, and turns the values into XML and
 * back. SetProperty stores a value and tells the listeners before it returns; PostProperty stores
 * it and marks it pending for a later UpdatePosts, which tells this bank's listeners or hands the
 * values to another bank. Both store through SilentSet. Listeners can call back into the bank, so
 * names, values and listener lists are copied out of the map before any call leaves it.
 */
#include "Engine/Velmora2Mobile/Skin/VelmoraMobilePropertyManager.h"

#include <algorithm>
#include <climits>

#include "Engine/API/IVelmoraClonable.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Core/VelmoraStringComparator.h"

namespace {

typedef Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> VUStringComparator;

VUString AsString(IVelmoraObject* o) {
  return o ? VUString(VelmoraFromObject<IUString>(o->QueryInterfaceID(GID_IUString))) : VUString();
}

// Leading decimal digits with an optional sign; values beyond 32 bits saturate.
int ParseDecimal(IUString* text) {
  std::u16string_view s = UView(text);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  long long v = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
    v = v * 10 + (s[i] - u'0');
    // The cap is one above INT_MAX so that the negative side can reach INT_MIN: "-9999999999"
    // stops at 2147483648 and becomes -2147483648, while the same digits without the sign are
    // clamped to 2147483647. Capping at each digit also keeps the next multiplication within 64
    // bits.
    if (v > 1LL + INT_MAX) v = 1LL + INT_MAX;
  }
  if (negative) v = -v;
  return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

VVelmoraXMLTag NewElement(const char16_t* name) {
  VVelmoraXMLTag t(VelmoraCreate);
  if (t) t->SetName(UStr(name));
  return t;
}

void AppendChild(IVelmoraXMLTag* parent, IVelmoraXMLTag* child) {
  if (parent && child) parent->Add(VelmoraToObject(child));
}

// Fills element with name, type and value of one property or record.
void WriteValue(IVelmoraXMLTag* element, IUString* name, IVelmoraObject* value, int depth) {
  element->SetParameter(u"name", name);
  // The string test comes first, so an object that answers as both string and integer is saved as
  // a string.
  if (VUString s = AsString(value)) {
    element->SetParameter(u"type", UStr(u"string"));
    element->SetParameter(u"value", s);
    return;
  }
  if (IVelmoraObject* i = value->QueryInterfaceID(GID_IVelmoraInt)) {
    element->SetParameter(u"type", UStr(u"integer"));
    element->SetParameter(u"value", CStringOperator::FromI32(VelmoraFromObject<IVelmoraInt>(i)->GetValue()));
    return;
  }
  VSmartBank bank = VSmartBank::Query(value);
  // A value of another kind leaves the element with a name but no type, and ReadValue answers null
  // for such an element.
  if (!bank) return;
  element->SetParameter(u"type", UStr(u"bank"));
  // The type is already written, so a bank at the depth limit is saved as an empty bank. The limit
  // also ends the recursion for a bank that contains itself.
  if (depth >= CVelmoraMobilePropertyManager::kMaxBankDepth) return;
  VVelmoraEnumerator keys = bank->EnumerateKeys(false);
  VVelmoraEnumerator bodies = bank->EnumerateBodies(false);
  if (!keys || !bodies) return;
  // Keys and bodies come from two enumerators moved in step; a skipped record must still advance
  // both, or later keys would be paired with the wrong bodies.
  while (keys->Next() && bodies->Next()) {
    VUString key = AsString(keys->GetCurrent());
    IVelmoraObject* body = bodies->GetCurrent();
    if (!key || !body) continue;
    VVelmoraXMLTag record = NewElement(u"record");
    if (!record) return;
    WriteValue(record, key, body, depth + 1);
    AppendChild(element, record);
  }
}

bool NameIs(IVelmoraXMLTag* element, const char16_t* name) {
  VUString n = element ? element->GetName() : VUString();
  return n && UView(n) == std::u16string_view(name);
}

// The value of a property or record element, or null (no type, an unknown type, or a
// string or integer without a value).
VVelmoraObject ReadValue(IVelmoraXMLTag* element, int depth) {
  VUString type = element->GetParameter(u"type");
  VUString value = element->GetParameter(u"value");
  std::u16string_view t = UView(type);
  if (!type) return VVelmoraObject();
  if (t == u"string") return value ? VVelmoraObject(value.Object()) : VVelmoraObject();
  if (t == u"integer") {
    if (!value) return VVelmoraObject();
    VVelmoraInt i(VelmoraCreate);
    if (!i) return VVelmoraObject();
    i->SetValue(ParseDecimal(value));
    return VVelmoraObject(i.Object());
  }
  if (t != u"bank") return VVelmoraObject();
  VSmartBank bank(VelmoraCreate);
  VUStringComparator comparator(VelmoraCreate);
  if (!bank) return VVelmoraObject();
  // Set before the first record goes in, so that all keys are added under the same comparator.
  bank->SetKeyComparator(comparator);
  // Mirrors the limit in WriteValue: a bank nested too deeply is read as an empty bank, not as
  // null.
  if (depth < CVelmoraMobilePropertyManager::kMaxBankDepth) {
    VVelmoraTypedEnumerator<VVelmoraXMLTag> records = element->TEnumerateTags();
    while (records && records->Next()) {
      IVelmoraXMLTag* record = records->GetCurrent();
      if (!NameIs(record, u"record")) continue;
      VUString name = record->GetParameter(u"name");
      VVelmoraObject v = ReadValue(record, depth + 1);
      // A record without a name or a readable value is dropped alone; the rest of the bank still
      // loads.
      if (name && v) bank->AddRecord(name.Object(), v);
    }
  }
  return VVelmoraObject(bank.Object());
}

}  // namespace

CVelmoraMobilePropertyManager::Item* CVelmoraMobilePropertyManager::Find(IUString* name) {
  auto it = m_items.find(Key(name));
  return it == m_items.end() ? nullptr : &it->second;
}

const CVelmoraMobilePropertyManager::Item* CVelmoraMobilePropertyManager::Find(IUString* name) const {
  auto it = m_items.find(Key(name));
  return it == m_items.end() ? nullptr : &it->second;
}

// Finds or creates the item. The name object is kept only on creation, so a later call with an
// equal key does not replace it.
CVelmoraMobilePropertyManager::Item& CVelmoraMobilePropertyManager::Obtain(IUString* name) {
  auto [it, made] = m_items.try_emplace(Key(name));
  if (made) it->second.name = name;
  return it->second;
}

CVelmoraMobilePropertyManager::Item* CVelmoraMobilePropertyManager::SilentSet(IUString* name,
                                                                            IVelmoraObject* value) {
  if (!name) return nullptr;
  Item* item = Find(name);
  if (!item) {
    item = &Obtain(name);
    item->defined = true;
  }
  // Any new value forgets who posted the previous one; PostProperty therefore sets the poster
  // after this call.
  item->poster = nullptr;
  IVelmoraObject* boxed = value ? value->QueryInterfaceID(GID_IVelmoraInt) : nullptr;
  // Everything but integers, null included, is stored as the object given, so a later change
  // inside such an object is visible through the bank.
  if (!boxed) {
    item->value = value;
    return item;
  }
  // Integers by value: the caller's object may change later, the bank's copy does not.
  const int v = VelmoraFromObject<IVelmoraInt>(boxed)->GetValue();
  // An integer already stored is reused and given the new number, so someone who kept the object
  // from GetProperty sees it change.
  VVelmoraInt own = VVelmoraInt::Query(item->value);
  if (!own) {
    own.Create();
    if (!own) {
      item->value = nullptr;
      return item;
    }
  }
  own->SetValue(v);
  item->value = own.Object();
  return item;
}

// A snapshot of the keys. The update loops walk it and look each key up again, because a listener
// may add or remove items and a live map iterator could become invalid.
std::vector<std::u16string> CVelmoraMobilePropertyManager::Names() const {
  std::vector<std::u16string> names;
  names.reserve(m_items.size());
  for (const auto& [key, item] : m_items) names.push_back(key);
  return names;
}

int CVelmoraMobilePropertyManager::Notify(IUString* name, IVelmoraObject* value,
                                          const std::vector<VVelmoraMobilePropertyListener>& listeners) {
  // Every listener is called, even after a failure. The result is the first negative answer, else
  // the last one: answers 0, -2, 5 give -2. With no listeners it is 1.
  int result = 1;
  bool negative = false;
  for (const VVelmoraMobilePropertyListener& l : listeners) {
    const int r = l->UpdateProperty(name, value);
    if (!negative) result = r;
    if (r < 0) negative = true;
  }
  return result;
}

// Creates an item if the name is new, so one can listen before a value exists. Answers 0 when
// added, 1 when this listener is already there, -1 on a null argument.
int CVelmoraMobilePropertyManager::ListenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) {
  if (!name || !listener) return -1;
  Item& item = Obtain(name);
  for (const auto& l : item.listeners)
    if (l.get() == listener) return 1;
  item.listeners.emplace_back(listener);
  return 0;
}

int CVelmoraMobilePropertyManager::UnlistenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) {
  Item* item = name ? Find(name) : nullptr;
  if (!item) return -1;
  auto it = std::find_if(item->listeners.begin(), item->listeners.end(),
                         [listener](const VVelmoraMobilePropertyListener& l) { return l.get() == listener; });
  if (it == item->listeners.end()) return -1;
  // The item stays in the map even when its last listener goes.
  item->listeners.erase(it);
  return 0;
}

VVelmoraObject CVelmoraMobilePropertyManager::GetProperty(IVelmoraMobilePropertyListener*, IUString* name) {
  Item* item = name ? Find(name) : nullptr;
  // An unknown name and a stored null value look the same to the caller.
  return item ? item->value : VVelmoraObject();
}

int CVelmoraMobilePropertyManager::SetProperty(IVelmoraMobilePropertyListener*, IUString* name,
                                               IVelmoraObject* value) {
  Item* item = SilentSet(name, value);
  if (!item) return -1;
  // The item may go (CleanAll) while its listeners run: they are told from copies.
  VUString n = item->name;
  VVelmoraObject v = item->value;
  std::vector<VVelmoraMobilePropertyListener> listeners = item->listeners;
  Notify(n, v, listeners);
  // Listener failures are not reported: 0 means only that the value was stored.
  return 0;
}

int CVelmoraMobilePropertyManager::PostProperty(IVelmoraMobilePropertyListener* listener, IUString* name,
                                                IVelmoraObject* value) {
  Item* item = SilentSet(name, value);
  if (!item) return -1;
  // There is one pending mark per item, so of several posts before an update only the last value
  // and poster are delivered.
  item->pending = true;
  item->poster = listener;
  m_flushed = false;
  return 0;
}

VVelmoraXMLTag CVelmoraMobilePropertyManager::SaveToXML() {
  VVelmoraXMLTag root = NewElement(u"properties");
  if (!root) return root;
  for (const auto& [key, item] : m_items) {
    // Properties without a value are left out, so a saved and reloaded bank does not know them.
    if (!item.value) continue;
    VVelmoraXMLTag property = NewElement(u"property");
    if (!property) break;
    WriteValue(property, item.name, item.value, 0);
    AppendChild(root, property);
  }
  return root;
}

int CVelmoraMobilePropertyManager::LoadFromXML(IVelmoraXMLTag* element, bool overwrite) {
  if (!element || !(NameIs(element, u"properties") || NameIs(element, u"record"))) return 0;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> children = element->TEnumerateTags();
  while (children && children->Next()) {
    // Held by a smart pointer because SetProperty below runs listeners while this element is in
    // use.
    VVelmoraXMLTag property = children->TGetCurrent();
    if (!NameIs(property, u"property")) continue;
    VUString name = property->GetParameter(u"name");
    if (!name) continue;
    VVelmoraObject value = ReadValue(property, 0);
    if (!value) continue;
    if (overwrite || CheckProperty(nullptr, name) == 0) SetProperty(nullptr, name, value);
  }
  return 0;
}

int CVelmoraMobilePropertyManager::UpdatePosts(IVelmoraMobilePropertyBank* target) {
  if (!target) return InternalUpdate(false);
  int result = 0;
  for (const std::u16string& key : Names()) {
    // A negative answer from the target ends the transfer; items not yet reached keep their
    // pending mark.
    if (result < 0) break;
    auto it = m_items.find(key);
    if (it == m_items.end()) continue;
    Item& item = it->second;
    // Poster, name and value are moved into locals first, since the target's SetProperty may lead
    // back here and remove the item.
    VVelmoraMobilePropertyListener poster = item.poster;
    item.poster = nullptr;
    if (!item.pending) continue;
    item.pending = false;
    VUString name = item.name;
    VVelmoraObject value = item.value;
    result = target->SetProperty(poster, name, value);
  }
  m_flushed = true;
  return result;
}

// With all set, the walk runs even if nothing was posted. Unlike the transfer to a target, a
// negative answer does not stop it; the first one becomes the result.
int CVelmoraMobilePropertyManager::InternalUpdate(bool all) {
  if (!all && m_flushed) return 0;
  int result = 0;
  bool negative = false;
  for (const std::u16string& key : Names()) {
    auto it = m_items.find(key);
    if (it == m_items.end()) continue;
    Item& item = it->second;
    const bool tell = item.defined && (all || item.pending);
    // Flags go before the listeners run, so that a value posted again meanwhile waits.
    item.poster = nullptr;
    item.pending = false;
    // Items without listeners are passed over here, so Notify's 1 for an empty list does not reach
    // the result.
    if (!tell || item.listeners.empty()) continue;
    VUString name = item.name;
    VVelmoraObject value = item.value;
    std::vector<VVelmoraMobilePropertyListener> listeners = item.listeners;
    const int r = Notify(name, value, listeners);
    if (!negative) result = r;
    if (r < 0) negative = true;
  }
  m_flushed = true;
  return result;
}

// Answers 1 as soon as the bank has an item for the name, even one with no listeners.
int CVelmoraMobilePropertyManager::CheckListeners(IUString* name) { return name && Find(name) ? 1 : 0; }

int CVelmoraMobilePropertyManager::UpdateAll() { return InternalUpdate(true); }

// Neither tells listeners nor marks the item pending; the new value is seen by whoever asks for
// it.
int CVelmoraMobilePropertyManager::SilentSetProperty(IUString* name, IVelmoraObject* value) {
  return SilentSet(name, value) ? 0 : -1;
}

// Zero means the property is defined and 1 that it is not, so the result must not be read as a
// boolean.
int CVelmoraMobilePropertyManager::CheckProperty(IVelmoraMobilePropertyListener*, IUString* name) {
  const Item* item = name ? Find(name) : nullptr;
  return item && item->defined ? 0 : 1;
}

// Removes the listeners along with the values; they have to register again to hear of later
// changes.
int CVelmoraMobilePropertyManager::CleanAll() {
  // Listeners and values may hold the last reference to something that calls back into
  // this bank from its destructor: empty the map first, release afterwards.
  TItems gone;
  gone.swap(m_items);
  gone.clear();
  return 0;
}

VVelmoraEnumerator CVelmoraMobilePropertyManager::EnumerateProperties() {
  VSmartTArray<VUString> names;
  if (!names) return VVelmoraEnumerator();
  // Lists the names of all items, including those that have listeners but no value.
  for (const auto& [key, item] : m_items) names->Add(item.name.Object());
  return names->Enumerate(false);
}

VVelmoraMobilePropertyManager CVelmoraMobilePropertyManager::Clone() {
  CVelmoraMobilePropertyManager* copy = VelmoraNew<CVelmoraMobilePropertyManager>();
  VVelmoraMobilePropertyManager result(copy);
  if (!copy) return result;
  // Listeners, posters and pending marks are not carried over, so the copy starts with nobody to
  // tell.
  for (const auto& [key, item] : m_items) {
    Item& c = copy->m_items[key];
    c.name = item.name;
    c.defined = item.defined;
    if (!item.value) continue;
    // A value that cannot be cloned is not shared with the copy; its item is there without a
    // value.
    if (IVelmoraObject* o = item.value->QueryInterfaceID(GID_IVelmoraClonable))
      c.value = VelmoraFromObject<IVelmoraClonable>(o)->Clone(true);
  }
  return result;
}

int CVelmoraMobilePropertyManager::ListenerCount(IUString* name) const {
  const Item* item = name ? Find(name) : nullptr;
  return item ? int(item->listeners.size()) : 0;
}
