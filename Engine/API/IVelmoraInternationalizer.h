// Translation of user-visible texts: one table from 8-bit keys to 16-bit texts, built
// from a base table and an optional table in the user's language, each read by the
// table loaders (id 751, tried in registry order on the same bytes).
//
// IVelmoraInternationalizer (750, one shared instance): any thread may look up while
// another loads; a lookup sees either the old or the new table whole.
#pragma once

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/API/VelmoraString.h"

class IVelmoraInternationalizer : public CInherits0 {
 public:
  // The base stream is read first, then the table stream over it (it may be a string
  // table translating the base texts). 0 when a table is held afterwards, else -1.
  virtual int LoadTableFromStream(IUString* name, IVelmoraSourceStream* table, IVelmoraSourceStream* base) = 0;
  virtual int UnloadTable(IUString* name) = 0;
  // The text stored under key, else the key itself as 16-bit text.
  virtual VUString GetString(IUString* unused, const char* key) = 0;
};
typedef Var<IVelmoraInternationalizer, CVIDTemplate<GID_IVelmoraInternationalizer>> VVelmoraInternationalizer;

class IVelmoraInternationalizationTableLoader : public CInherits0 {
 public:
  // Reads the whole source into key/text pairs, handed out as two enumerators in step.
  // 0, or -1 for a source this loader does not accept (both enumerators null).
  virtual int LoadTable(IVelmoraSourceStream* source, ISmartTBank<VString, VUString>* base,
                        VVelmoraTypedEnumerator<VString>* keys, VVelmoraTypedEnumerator<VUString>* texts) = 0;
};
typedef Var<IVelmoraInternationalizationTableLoader, CVIDTemplate<GID_IVelmoraInternationalizationTableLoader>>
    VVelmoraInternationalizationTableLoader;
