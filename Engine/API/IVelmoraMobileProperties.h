// Named skin properties: values (strings, boxed integers, banks of these, any object) held
// under 16-bit names, with listeners that are told when a value changes.
//
//   IVelmoraMobilePropertyListener (415): told of a change by UpdateProperty (name, value);
//     every glyph is one.
//   IVelmoraMobilePropertyBank (414): listen, read, set at once (listeners told now) and
//     post (stored now, listeners told at the next flush). Parent glyphs and the
//     application answer it; a glyph names itself (its listener facet) as the setter.
//   IVelmoraMobilePropertyManager (413, module "VelmoraMobilePropertyManager"): the bank
//     with its own items, silent sets, flushing, XML saving and loading and cloning
//     (Engine/Velmora2Mobile/Skin/VelmoraMobilePropertyManager.h).
//
// Ownership: banks hold counted references to their values, listeners and posters; values
// handed out are new references. No bank locks: one bank is used by one thread at a time
// (the user-interface thread for the application's and the glyphs' banks). Listeners are
// called on the thread that sets or, for posted values, on the thread that flushes.
#pragma once

#include "Engine/API/IVelmoraXML.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraVar.h"

// Told that a property it listens to changed; the result is the listener's own (negative
// for an error, which does not stop the notification of the others).
class IVelmoraMobilePropertyListener : public CInherits0 {
 public:
  virtual int UpdateProperty(IUString* name, IVelmoraObject* value) = 0;
};
typedef Var<IVelmoraMobilePropertyListener, CVIDTemplate<GID_IVelmoraMobilePropertyListener>>
    VVelmoraMobilePropertyListener;

// The listener argument may be null (nobody in particular sets or posts). Results: 0 or
// more on success, -1 for a refused request; see each implementation for the details.
class IVelmoraMobilePropertyBank : public CInherits0 {
 public:
  virtual int ListenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) = 0;
  virtual int UnlistenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) = 0;
  // The current value (a new reference), or null.
  virtual VVelmoraObject GetProperty(IVelmoraMobilePropertyListener* listener, IUString* name) = 0;
  virtual int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) = 0;
  virtual int PostProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) = 0;
};
typedef Var<IVelmoraMobilePropertyBank, CVIDTemplate<GID_IVelmoraMobilePropertyBank>> VVelmoraMobilePropertyBank;

class IVelmoraMobilePropertyManager;
typedef Var<IVelmoraMobilePropertyManager, CVIDTemplate<GID_IVelmoraMobilePropertyManager>>
    VVelmoraMobilePropertyManager;

// A bank of items, one per name, in the order of the 16-bit string comparator.
//   ListenProperty: 0 added, 1 already listening (an unknown name gets an undefined item).
//   UnlistenProperty: 0 removed, -1 when the name or the listener was not there.
//   SetProperty: silent set, then every listener of the item is told in registration
//     order (the setter too when it listens); 0 whatever the listeners answer.
//   PostProperty: silent set, the item waits for the next flush with the listener as
//     poster; 0.
//   SaveToXML: a new element "properties" with one "property" child per non-null value.
//   LoadFromXML: reads that form; with overwrite false only names already defined are set.
//   UpdatePosts (target): with a target, every pending value is set on the target with its
//     poster (a negative result stops the walk and is returned); without one, the pending
//     values of defined items are told to their listeners (nothing when already flushed).
//   CheckListeners: 1 when an item exists for the name, else 0.
//   UpdateAll: every listener of every defined item is told its value.
//   SilentSetProperty: stores the value (the item becomes defined), telling nobody; 0.
//   CheckProperty: 0 when the name exists and is defined, else 1.
//   CleanAll: removes every item; 0.
//   EnumerateProperties: the names (IUString) at the moment of the call.
//   Clone: a new manager with the same names and defined flags; only values that answer
//     IVelmoraClonable are carried over (deep copies), listeners and posts are not.
// Integers (IVelmoraInt) are stored by value: the bank keeps its own integer object.
class IVelmoraMobilePropertyManager
    : public CInherits1<IVelmoraMobilePropertyBank, CVIDTemplate<GID_IVelmoraMobilePropertyBank>> {
 public:
  virtual VVelmoraXMLTag SaveToXML() = 0;
  virtual int LoadFromXML(IVelmoraXMLTag* element, bool overwrite) = 0;
  virtual int UpdatePosts(IVelmoraMobilePropertyBank* target) = 0;
  virtual int CheckListeners(IUString* name) = 0;
  virtual int UpdateAll() = 0;
  virtual int SilentSetProperty(IUString* name, IVelmoraObject* value) = 0;
  virtual int CheckProperty(IVelmoraMobilePropertyListener* listener, IUString* name) = 0;
  virtual int CleanAll() = 0;
  virtual VVelmoraEnumerator EnumerateProperties() = 0;
  virtual VVelmoraMobilePropertyManager Clone() = 0;
};
